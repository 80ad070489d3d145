; fib(N) by plain recursion: fib(n) = n for n < 2.
        {N} @fib CALL
        HALT
.fib
        DUP 2 LT @base JMPIF
        DUP 1 SUB @fib CALL
        SWAP 2 SUB @fib CALL
        ADD RET
.base
        RET
