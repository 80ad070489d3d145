; An integer-keyed hash map grown to N keys: step i (from 0) stores the
; value i under the key x = 7919 (i + 1) mod 1000003, then looks up the key
; y = 503961 (i + 1) mod 1000003. 503961 is 7919 / 2 mod 1000003, so every
; other lookup finds the key stored at step (i + 1) / 2 - 1 and the others
; miss. Both keys advance by adding and wrapping (no MOD). The map lives in
; cell 100, x in 101, y in 102, the total in 103. Result: the sum of the
; values found.
        HASH_NEW 100 STORE
        0 101 STORE 0 102 STORE 0 103 STORE
        0                               ; [i]
.step
        DUP {N} LT @done JMPIFN
        101 LOAD 7919 ADD DUP 1000003 LT @x_fits JMPIF
        1000003 SUB
.x_fits                                 ; [i x]
        DUP 101 STORE
        100 LOAD SWAP 2 PICK HASH_SET POP
        102 LOAD 503961 ADD DUP 1000003 LT @y_fits JMPIF
        1000003 SUB
.y_fits                                 ; [i y]
        DUP 102 STORE
        100 LOAD SWAP HASH_GET          ; [i value], -1 when missing
        DUP 0 LT @missing JMPIF
        103 LOAD ADD 103 STORE
        INC @step JMP
.missing
        POP INC @step JMP
.done
        POP 103 LOAD
        HALT
