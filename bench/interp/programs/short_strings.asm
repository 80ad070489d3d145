; N short strings of two bytes, their lengths summed in cell 100.
        0 100 STORE
        {N}
.loop
        65 66 STR_CAT STR_LEN 100 LOAD ADD 100 STORE
        DEC DUP @loop JMPIF
        POP 100 LOAD
        HALT
