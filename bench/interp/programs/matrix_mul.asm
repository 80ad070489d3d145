; N rounds of a 40 x 40 integer matrix product C = A B over cells, each
; matrix stored by rows (A from 10000, B from 20000, C from 30000; element
; (i, j) at base + 40 i + j). Round r sets A(i, j) = i - j + r; B(i, j) is
; i + 2j - 39 throughout. Result: the sum over the rounds of C's two
; diagonals.
        0                               ; [i]
.fill_b
        DUP 1600 LT @rounds JMPIFN
        DUP 40 TRUNC_DIV OVER 40 TRUNC_MOD 2 MUL ADD 39 SUB
        OVER 20000 ADD STORE
        INC @fill_b JMP
.rounds
        POP 0 100 STORE
        0                               ; [r]
.round
        DUP {N} LT @done JMPIFN
        0                               ; [r i]
.fill_a_row
        DUP 40 LT @product JMPIFN
        0                               ; [r i j]
.fill_a
        DUP 40 LT @fill_a_done JMPIFN
        DUP2 SUB 3 PICK ADD             ; [r i j a]
        2 PICK 40 MUL 2 PICK ADD 10000 ADD STORE
        INC @fill_a JMP
.fill_a_done
        POP INC @fill_a_row JMP
.product
        POP 0                           ; [r i]
.row
        DUP 40 LT @round_done JMPIFN
        0                               ; [r i j]
.col
        DUP 40 LT @row_done JMPIFN
        0 0                             ; [r i j sum k]
.dot
        DUP 40 LT @dot_done JMPIFN
        3 PICK 40 MUL OVER ADD 10000 ADD LOAD           ; A(i, k)
        OVER 40 MUL 4 PICK ADD 20000 ADD LOAD           ; B(k, j)
        MUL ROT ADD SWAP INC @dot JMP
.dot_done                               ; [r i j sum k]
        POP 2 PICK 40 MUL 2 PICK ADD 30000 ADD STORE
        INC @col JMP
.row_done
        POP INC @row JMP
.round_done                             ; [r i]: add C's diagonals
        POP 0                           ; [r i]
.diag
        DUP 40 LT @diag_done JMPIFN
        DUP 41 MUL 30000 ADD LOAD 100 LOAD ADD 100 STORE
        DUP 39 MUL 30039 ADD LOAD 100 LOAD ADD 100 STORE
        INC @diag JMP
.diag_done
        POP INC @round JMP
.done
        POP 100 LOAD
        HALT
