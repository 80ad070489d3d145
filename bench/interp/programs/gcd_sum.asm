; The sum of gcd(i, j) over 1 <= i, j <= N, each by Euclid's algorithm,
; (a, b) -> (b, a mod b) until b is 0; the sum is kept in cell 100. MOD
; gives the balanced remainder (it may be negative, and Euclid by balanced
; remainders takes fewer passes); a negative one is moved up by b, so each
; pass takes the remainder in 0..b-1 as Lua's and Python's % do and the
; three programs make the same passes.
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
        SWAP OVER MOD                   ; [b r]
        DUP 0 LT @gcd JMPIFN
        OVER ADD @gcd JMP
.last
        POP
        RET
