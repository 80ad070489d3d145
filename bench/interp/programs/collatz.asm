; Collatz: the steps that take each n in 1..N-1 down to 1 (an even m is
; halved, an odd m becomes 3m + 1), summed. Below 113383 no m passes 2^31.
        0 1                             ; [total n]
.next
        DUP {N} LT @done JMPIFN
        DUP                             ; [total n m]
.step
        DUP 1 EQ @reached JMPIF
        DUP 2 MOD 0 EQ @even JMPIF
        3 MUL INC @counted JMP
.even
        2 DIV
.counted
        ROT INC ROT ROT @step JMP
.reached
        POP INC @next JMP
.done
        POP
        HALT
