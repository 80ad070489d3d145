; Edit distance of two generated N-letter strings, row by row, with b's
; letter read by STR_GETC in every cell of the table. a's letters step by
; 7 mod 11 from 'a', b's by 5 mod 9. Cells: 100 a, 101 b, 102 i, 103 j,
; 104 the previous row's base, 105 the current row's, 106 a's letter i;
; the rows lie at 1000000 and 2000000. Result: the distance.
        0 0 STR_NEW 100 STORE
        0 0 STR_NEW 101 STORE
        0 {N}                           ; [k n]
.make_a
        SWAP 7 ADD DUP 11 LT @a_fits JMPIF
        11 SUB
.a_fits                                 ; [n k]
        100 LOAD OVER 97 ADD STR_CAT 100 STORE
        SWAP DEC DUP @make_a JMPIF
        POP POP
        0 {N}
.make_b
        SWAP 5 ADD DUP 9 LT @b_fits JMPIF
        9 SUB
.b_fits
        101 LOAD OVER 97 ADD STR_CAT 101 STORE
        SWAP DEC DUP @make_b JMPIF
        POP POP
        0                               ; the first row: j
.init
        DUP DUP 1000000 ADD STORE
        INC DUP {N} GT @init JMPIFN
        POP
        1000000 104 STORE
        2000000 105 STORE
        1 102 STORE
.row
        102 LOAD 105 LOAD STORE                     ; cur[0] = i
        100 LOAD 102 LOAD DEC STR_GETC 106 STORE
        1 103 STORE
.cell
        103 LOAD 104 LOAD ADD DUP LOAD INC          ; [&prev[j] prev[j]+1]
        SWAP DEC LOAD                               ; [up prev[j-1]]
        101 LOAD 103 LOAD DEC STR_GETC 106 LOAD EQ @same JMPIF
        INC
.same
        MIN
        103 LOAD 105 LOAD ADD DUP DEC LOAD INC      ; [best &cur[j] cur[j-1]+1]
        ROT MIN SWAP STORE
        103 LOAD INC DUP 103 STORE {N} GT @cell JMPIFN
        104 LOAD 105 LOAD 104 STORE 105 STORE
        102 LOAD INC DUP 102 STORE {N} GT @row JMPIFN
        104 LOAD {N} ADD LOAD
        HALT
