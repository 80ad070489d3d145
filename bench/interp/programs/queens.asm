; The number of ways to place N queens on an N x N board, by backtracking
; row by row. A taken column c is marked in cell 1000 + c, a taken diagonal
; in cell 2000 + row + c and a taken anti-diagonal in cell 3100 + row - c.
; Each call keeps the count so far, the row and the column on the stack.
        0 0 @place CALL
        HALT
.place                                  ; [count row] -> [count']
        DUP {N} LT @try JMPIF
        POP INC RET
.try
        0                               ; [count row c]
.col
        DUP {N} LT @tried JMPIFN
        DUP 1000 ADD LOAD @next JMPIF
        DUP2 ADD 2000 ADD LOAD @next JMPIF
        DUP2 SUB 3100 ADD LOAD @next JMPIF
        1 OVER 1000 ADD STORE
        DUP2 ADD 2000 ADD 1 SWAP STORE
        DUP2 SUB 3100 ADD 1 SWAP STORE
        ROT 2 PICK INC @place CALL      ; [row c count']
        ROT ROT                         ; [count' row c]
        0 OVER 1000 ADD STORE
        DUP2 ADD 2000 ADD 0 SWAP STORE
        DUP2 SUB 3100 ADD 0 SWAP STORE
.next
        INC @col JMP
.tried
        POP POP RET
