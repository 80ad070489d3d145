; The numbers 37i for i = N..1 written as decimal text: the sum of the
; lengths and of the first characters' codes, in cell 100.
        0 100 STORE
        {N}
.loop
        DUP 37 MUL TOSTR                ; [i text]
        DUP STR_LEN SWAP 0 STR_GETC ADD
        100 LOAD ADD 100 STORE
        DEC DUP @loop JMPIF
        POP 100 LOAD
        HALT
