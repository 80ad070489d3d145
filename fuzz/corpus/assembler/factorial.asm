; 5! by recursion: fact(n) = n * fact(n - 1), fact(n) = 1 for n <= 1.
; `vantelc exec examples/factorial.asm` prints "결과: 120".

        5 @fact CALL            ; 120 is left on the stack
        HALT

.fact                           ; n -> n!
        DUP 1 SUB               ; n, n - 1
        @recurse JMPIF          ; n - 1 > 0: recurse
        POP 1 RET               ; n <= 1: 1

.recurse                        ; n
        DUP DEC @fact CALL      ; n, (n - 1)!
        MUL RET
