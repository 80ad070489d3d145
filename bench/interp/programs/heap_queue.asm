; A priority queue as a binary min-heap in cells: N values of
; x -> (75x + 74) mod 65537 pushed one by one, then all popped. The heap
; lies from cell 1000000 (the children of i at 2i + 1 and 2i + 2); cell 130
; holds its size, 102 x, 131 the value popped last, 132 the pops smaller than
; the one before, 133 the sum of the pops divided by 64 (rounded down).
; Result: that sum less those out of order.
        0 130 STORE
        1 102 STORE
        {N}
.fill                                   ; [k]
        @next_x CALL @push CALL
        DEC DUP @fill JMPIF
        POP
        -1 131 STORE 0 132 STORE 0 133 STORE
        {N}
.drain                                  ; [k]
        @pop CALL                       ; [k v]
        DUP 131 LOAD LT @ordered JMPIFN
        132 LOAD INC 132 STORE
.ordered
        DUP 131 STORE
        64 @udiv CALL 133 LOAD ADD 133 STORE
        DEC DUP @drain JMPIF
        POP 133 LOAD 132 LOAD SUB
        HALT
.push                                   ; [v] -> []
        130 LOAD DUP INC 130 STORE      ; [v i]
.up
        DUP 0 GT @up_step JMPIF
        @up_done JMP
.up_step
        DUP DEC 2 @udiv CALL            ; [v i p]
        DUP 1000000 ADD LOAD            ; [v i p a[p]]
        DUP 4 PICK GT @up_move JMPIF
        POP POP @up_done JMP
.up_move                                ; a[p] > v: it moves down to i
        ROT 1000000 ADD STORE           ; [v p]
        @up JMP
.up_done                                ; [v i]
        1000000 ADD STORE RET
.pop                                    ; [] -> [the least value]
        1000000 LOAD
        130 LOAD DEC DUP 130 STORE      ; [top size]
        DUP 1000000 ADD LOAD 0          ; [top size v i], v the last value
.down
        DUP 2 MUL INC                   ; [top size v i c]
        DUP 4 PICK LT @down_step JMPIF
        POP @down_done JMP
.down_step
        DUP INC 4 PICK LT @least JMPIFN
        DUP 1000001 ADD LOAD OVER 1000000 ADD LOAD LT @least JMPIFN
        INC
.least                                  ; c: the lesser child
        DUP 1000000 ADD LOAD            ; [top size v i c a[c]]
        DUP 4 PICK LT @down_move JMPIF
        POP POP @down_done JMP
.down_move                              ; a[c] < v: it moves up to i
        ROT 1000000 ADD STORE           ; [top size v c]
        @down JMP
.down_done                              ; [top size v i]
        1000000 ADD STORE POP RET
.next_x                                 ; [] -> [x]
        102 LOAD 75 MUL 74 ADD 65537 MOD DUP 0 LT @next_up JMPIFN
        65537 ADD
.next_up
        DUP 102 STORE RET
.udiv                                   ; [a m] -> [a / m rounded down], a >= 0 (DIV rounds to nearest)
        OVER OVER MOD DUP 0 LT @udiv_low JMPIFN
        OVER ADD
.udiv_low
        ROT SWAP SUB SWAP DIV RET
