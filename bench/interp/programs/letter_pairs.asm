; Two-letter words counted in a string-keyed map. The letters run as an
; odometer: a steps by 7 mod 26 each word, b by 3 mod 26 whenever a wraps;
; the word is the letters a + a and a + b joined by STR_CAT. Cells: 100 the
; map, 101 the number of distinct words, 102 a, 103 b.
; Result: distinct * 100000 + the count of "ab" (-1 when it never came).
        HASH_NEW 100 STORE
        0 101 STORE
        0 102 STORE
        0 103 STORE
        {N}
.loop                                   ; [i]
        102 LOAD 7 ADD DUP 26 LT @same_b JMPIF
        26 SUB
        103 LOAD 3 ADD DUP 26 LT @b_fits JMPIF
        26 SUB
.b_fits
        103 STORE
.same_b
        DUP 102 STORE 97 ADD            ; [i a]
        103 LOAD 97 ADD STR_CAT         ; [i word]
        100 LOAD OVER HASH_GET          ; [i word count]
        DUP -1 EQ @seen JMPIFN
        POP 0 101 LOAD INC 101 STORE
.seen
        INC 100 LOAD ROT ROT HASH_SET POP
        DEC DUP @loop JMPIF
        POP
        101 LOAD 100000 MUL
        100 LOAD 97 98 STR_CAT HASH_GET ADD
        HALT
