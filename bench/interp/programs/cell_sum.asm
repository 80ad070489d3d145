; Sum of 1..N kept in cell 100; the counter stays on the stack.
        0 100 STORE
        {N}
.loop
        DUP 100 LOAD ADD 100 STORE
        DEC DUP @loop JMPIF
        POP 100 LOAD
        HALT
