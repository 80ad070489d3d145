; The sum of gcd(i, j) over 1 <= i, j <= N, each by Euclid's algorithm,
; (a, b) -> (b, a MOD b) until b is 0; the sum is kept in cell 100. The
; VM's remainder may be negative, so the last a is taken by its magnitude.
        0 100 STORE
        1                               ; [i]
.rows
        DUP {N} GT @done JMPIF
        1                               ; [i j]
.cols
        DUP {N} GT @row_done JMPIF
        OVER OVER @gcd CALL
        100 LOAD ADD 100 STORE
        INC @cols JMP
.row_done
        POP INC @rows JMP
.done
        POP 100 LOAD
        HALT
.gcd                                    ; [a b] -> [gcd(a, b)]
        DUP 0 EQ @last JMPIF
        SWAP OVER MOD @gcd JMP
.last
        POP DUP 0 LT @positive JMPIFN
        NEG
.positive
        RET
