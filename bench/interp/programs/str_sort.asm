; Merge sort of N generated strings, bottom up, ordered by STR_CMP. String i
; takes the next value x of x -> (75x + 74) mod 65537 for its length,
; 4 + x mod 4, and one more for each letter, 'a' + x mod 26. The handles lie
; in cells from 1000000 and from 2000000, each pass merging runs of one into
; the other. Cells: 102 x, 120 the source's base, 121 the target's, 122 the
; run length, 123 a merge's start, 124 its middle, 125 its end, 126 and 127
; the two cursors, 128 the target's. Result: the sum, over every 97th string
; in order, of 128 * its first letter + its second + its length.
        1 102 STORE
        0                               ; [i]
.make
        DUP {N} LT @made JMPIFN
        @next_x CALL 4 @umod CALL 4 ADD ; [i len]
        0 0 STR_NEW SWAP                ; [i s len]
.letter
        @next_x CALL 26 @umod CALL 97 ADD
        ROT SWAP STR_CAT SWAP           ; [i s' len]
        DEC DUP @letter JMPIF
        POP OVER 1000000 ADD STORE
        INC @make JMP
.made
        POP
        1000000 120 STORE 2000000 121 STORE
        1 122 STORE
.pass
        122 LOAD {N} LT @sorted JMPIFN
        0 123 STORE
.run
        123 LOAD {N} LT @passed JMPIFN
        123 LOAD 122 LOAD ADD {N} MIN 124 STORE
        124 LOAD 122 LOAD ADD {N} MIN 125 STORE
        123 LOAD 126 STORE 124 LOAD 127 STORE 123 LOAD 128 STORE
.merge
        128 LOAD 125 LOAD LT @merged JMPIFN
        127 LOAD 125 LOAD LT @left JMPIFN           ; the right run is used up
        126 LOAD 124 LOAD LT @right JMPIFN          ; the left run is used up
        120 LOAD 126 LOAD ADD LOAD 120 LOAD 127 LOAD ADD LOAD STR_CMP 0 GT @right JMPIF
.left
        120 LOAD 126 LOAD ADD LOAD 121 LOAD 128 LOAD ADD STORE
        126 LOAD INC 126 STORE @taken JMP
.right
        120 LOAD 127 LOAD ADD LOAD 121 LOAD 128 LOAD ADD STORE
        127 LOAD INC 127 STORE
.taken
        128 LOAD INC 128 STORE @merge JMP
.merged
        125 LOAD 123 STORE @run JMP
.passed
        120 LOAD 121 LOAD 120 STORE 121 STORE
        122 LOAD 2 MUL 122 STORE @pass JMP
.sorted
        0 0                             ; [sum i]
.check
        DUP {N} LT @checked JMPIFN
        120 LOAD OVER ADD LOAD          ; [sum i s]
        DUP 0 STR_GETC 128 MUL OVER 1 STR_GETC ADD SWAP STR_LEN ADD
        ROT ADD SWAP 97 ADD @check JMP
.checked
        POP
        HALT
.next_x                                 ; [] -> [x]
        102 LOAD 75 MUL 74 ADD 65537 @umod CALL DUP 102 STORE RET
.umod                                   ; [a m] -> [a mod m], in 0..m-1 (MOD is balanced)
        SWAP OVER MOD DUP 0 LT @umod_up JMPIF
        SWAP POP RET
.umod_up
        ADD RET
