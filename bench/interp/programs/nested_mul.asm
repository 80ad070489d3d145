; Sum of i * j over 1 <= i, j <= N, accumulated in cell 100.
        0 100 STORE
        {N}
.outer
        {N}
.inner
        OVER OVER MUL 100 LOAD ADD 100 STORE
        DEC DUP @inner JMPIF
        POP
        DEC DUP @outer JMPIF
        POP 100 LOAD
        HALT
