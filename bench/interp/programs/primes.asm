; Primes below N by trial division: n is prime when no d with d * d <= n
; divides it (n MOD d = 0). The result is the count.
        0 2                             ; [count n]
.next
        DUP {N} LT @done JMPIFN
        2                               ; [count n d]
.try
        OVER OVER DUP MUL LT @prime JMPIF
        OVER OVER MOD 0 EQ @composite JMPIF
        INC @try JMP
.prime
        POP SWAP INC SWAP INC @next JMP
.composite
        POP INC @next JMP
.done
        POP
        HALT
