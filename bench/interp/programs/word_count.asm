; N words counted in a string-keyed hash map: word i is the decimal text of
; k = 7i mod 500. The map lives in cell 100, the number of distinct words in
; cell 101, k in cell 102. Result: distinct * 100000 + the count of "7".
        HASH_NEW 100 STORE
        0 101 STORE
        0 102 STORE
        {N}
.loop                                   ; [i]
        102 LOAD 7 ADD DUP 500 LT @fits JMPIF
        500 SUB
.fits
        DUP 102 STORE TOSTR             ; [i word]
        100 LOAD OVER HASH_GET          ; [i word count]
        DUP -1 EQ @seen JMPIFN
        POP 0 101 LOAD INC 101 STORE
.seen
        INC 100 LOAD ROT ROT HASH_SET POP
        DEC DUP @loop JMPIF
        POP
        101 LOAD 100000 MUL
        100 LOAD 55 -1 STR_CAT HASH_GET ADD
        HALT
