; Sum of 1..N with the sum and the counter both on the stack.
        0 {N}
.loop
        SWAP OVER ADD SWAP
        DEC DUP @loop JMPIF
        POP
        HALT
