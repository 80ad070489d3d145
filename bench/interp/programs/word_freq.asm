; Word frequency: N generated words counted in a string-keyed hash map, then
; the ten most frequent, most first and ties in byte order (STR_CMP). Word i
; is the number k = a mod (b + 1) written in base 20 with the letters a..t,
; lowest digit first, where a and b are the next two values of
; x -> (75x + 74) mod 65537, each taken mod 1000: few words are frequent,
; many are rare. Cells: 100 the map, 101 the number of distinct words, 102 x,
; 110 the rank, 111 the best word's index, 112 the index scanned, 114 and
; 115 the sums; the distinct words, in the order first seen, from 200000.
; Result: 7 * sum(rank * count) + sum(rank * the sum of the word's letters).
        HASH_NEW 100 STORE
        0 101 STORE
        1 102 STORE
        {N}
.word                                   ; [i]
        @next_x CALL 1000 @umod CALL
        @next_x CALL 1000 @umod CALL INC @umod CALL     ; [i k]
        0 0 STR_NEW SWAP                ; [i w k]
.letter
        DUP 20 @umod CALL               ; [i w k d]
        SWAP OVER SUB 20 DIV SWAP       ; [i w k/20 d]
        97 ADD ROT SWAP STR_CAT SWAP    ; [i w' k/20]
        DUP @letter JMPIF
        POP                             ; [i w]
        100 LOAD OVER HASH_GET          ; [i w count]
        DUP -1 EQ @seen JMPIFN
        POP DUP 101 LOAD 200000 ADD STORE
        101 LOAD INC 101 STORE
        0
.seen
        INC 100 LOAD ROT ROT HASH_SET POP
        DEC DUP @word JMPIF
        POP
        0 114 STORE 0 115 STORE
        0 110 STORE
.rank                                   ; selection of the best remaining word
        110 LOAD 111 STORE
        110 LOAD INC 112 STORE
.scan
        112 LOAD 101 LOAD LT @scanned JMPIFN
        100 LOAD 112 LOAD 200000 ADD LOAD HASH_GET
        100 LOAD 111 LOAD 200000 ADD LOAD HASH_GET SUB  ; [count_j - count_best]
        DUP 0 GT @more JMPIF
        0 LT @next JMPIF
        112 LOAD 200000 ADD LOAD 111 LOAD 200000 ADD LOAD STR_CMP 0 LT @next JMPIFN
        @better JMP
.more
        POP
.better
        112 LOAD 111 STORE
.next
        112 LOAD INC 112 STORE @scan JMP
.scanned                                ; swap it into place
        110 LOAD 200000 ADD LOAD 111 LOAD 200000 ADD LOAD
        110 LOAD 200000 ADD STORE 111 LOAD 200000 ADD STORE
        110 LOAD 200000 ADD LOAD        ; [w]
        100 LOAD OVER HASH_GET 110 LOAD INC MUL 114 LOAD ADD 114 STORE
        0 0                             ; [w k sum]
.letters
        2 PICK 2 PICK STR_GETC          ; [w k sum c]
        DUP 0 LT @summed JMPIF
        ADD SWAP INC SWAP @letters JMP
.summed
        POP 110 LOAD INC MUL 115 LOAD ADD 115 STORE POP POP
        110 LOAD INC DUP 110 STORE 10 LT @rank JMPIF
        114 LOAD 7 MUL 115 LOAD ADD
        HALT
.next_x                                 ; [] -> [x]
        102 LOAD 75 MUL 74 ADD 65537 @umod CALL DUP 102 STORE RET
.umod                                   ; [a m] -> [a mod m], in 0..m-1 (MOD is balanced)
        SWAP OVER MOD DUP 0 LT @umod_up JMPIF
        SWAP POP RET
.umod_up
        ADD RET
