; N new strings "k" followed by the decimal of i, their lengths summed in
; cell 100; the prefix "k" lives in cell 101.
        0 100 STORE
        107 -1 STR_CAT 101 STORE
        {N}
.loop
        101 LOAD OVER ADD STR_LEN 100 LOAD ADD 100 STORE
        DEC DUP @loop JMPIF
        POP 100 LOAD
        HALT
