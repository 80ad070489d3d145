; C(N, N/2) by Pascal's rule, recursively: C(n, k) = C(n-1, k-1) + C(n-1, k),
; 1 when k is 0 or n.
        {N} {HALF} @binom CALL
        HALT
.binom                                  ; [n k] -> [C(n, k)]
        DUP 0 EQ @one JMPIF
        OVER OVER EQ @one JMPIF
        OVER DEC OVER DEC @binom CALL   ; [n k c1]
        ROT ROT SWAP DEC SWAP @binom CALL
        ADD RET
.one
        POP POP 1 RET
