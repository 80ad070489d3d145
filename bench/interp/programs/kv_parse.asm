; "key=value;" text parsed into a string-keyed map of sums. N pairs are
; written as N / 20 lines of 20 pairs each, "k" key "=" value ";", key and
; value from the next two values of x -> (75x + 74) mod 65537, the key mod
; 100, the value mod 1000. Each line is then taken apart with STR_FIND,
; STR_SLICE and TOINT, the rest of the line sliced off pair by pair, and
; each value added to its key's sum. Cells: 100 the map, 102 x, 103 "=",
; 104 ";", 105 "k"; the lines from 1000000. Result: the sum of every key's
; sum times 1 + the key mod 8, over keys 0..99 (a missing key sums to 0).
        HASH_NEW 100 STORE
        1 102 STORE
        61 -1 STR_CAT 103 STORE
        59 -1 STR_CAT 104 STORE
        107 -1 STR_CAT 105 STORE
        0                               ; [line]
.write
        DUP {N} 20 DIV LT @written JMPIFN
        0 0 STR_NEW 20                  ; [line text pairs]
.pair
        SWAP 105 LOAD STR_CAT
        @next_x CALL 100 @umod CALL TOSTR STR_CAT 103 LOAD STR_CAT
        @next_x CALL 1000 @umod CALL TOSTR STR_CAT 104 LOAD STR_CAT
        SWAP DEC DUP @pair JMPIF
        POP OVER 1000000 ADD STORE
        INC @write JMP
.written
        POP 0                           ; [line]
.read
        DUP {N} 20 DIV LT @parsed JMPIFN
        DUP 1000000 ADD LOAD            ; [line rest]
.field
        DUP 104 LOAD STR_FIND           ; [line rest semi]
        DUP 0 LT @line_done JMPIF
        OVER 103 LOAD STR_FIND          ; [line rest semi eq]
        2 PICK 0 2 PICK STR_SLICE       ; [line rest semi eq key]
        3 PICK ROT INC 3 PICK STR_SLICE TOINT   ; [line rest semi key value]
        100 LOAD 2 PICK HASH_GET        ; [line rest semi key value sum]
        DUP 0 LT @first JMPIFN
        POP 0
.first
        ADD 100 LOAD ROT ROT HASH_SET POP       ; [line rest semi]
        OVER SWAP INC ROT STR_LEN STR_SLICE     ; [line rest']
        @field JMP
.line_done
        POP POP INC @read JMP
.parsed
        POP 0 0                         ; [total key]
.total
        DUP 100 LT @totalled JMPIFN
        100 LOAD 105 LOAD 2 PICK TOSTR STR_CAT HASH_GET
        DUP 0 LT @present JMPIFN
        POP 0
.present                                ; [total key sum]
        OVER 8 @umod CALL INC MUL ROT ADD SWAP INC @total JMP
.totalled
        POP
        HALT
.next_x                                 ; [] -> [x]
        102 LOAD 75 MUL 74 ADD 65537 @umod CALL DUP 102 STORE RET
.umod                                   ; [a m] -> [a mod m], in 0..m-1 (MOD is balanced)
        SWAP OVER MOD DUP 0 LT @umod_up JMPIF
        SWAP POP RET
.umod_up
        ADD RET
