; Recursive quicksort (Hoare's partition, middle pivot) of N cells from
; 1000000 on, filled by x -> (75x + 74) mod 65537. MOD gives the balanced
; remainder, so a negative one is moved up by 65537 to match Lua's and
; Python's %. Each call keeps lo, hi, the pivot and both cursors on the
; stack. Result: the sum of the sorted cells at even indexes minus the sum
; at odd ones (N is even).
        0 0                             ; [x k]
.fill
        DUP {N} LT @filled JMPIFN
        SWAP 75 MUL 74 ADD 65537 MOD
        DUP 0 LT @fits JMPIFN
        65537 ADD
.fits                                   ; [k x]
        DUP 2 PICK 1000000 ADD STORE
        SWAP INC @fill JMP
.filled
        POP POP
        0 {N} DEC @qsort CALL
        0 0                             ; [sum k]
.check
        DUP {N} LT @checked JMPIFN
        DUP 1000000 ADD LOAD OVER 1000001 ADD LOAD SUB
        ROT ADD SWAP 2 ADD @check JMP
.checked
        POP
        HALT
.qsort                                  ; [lo hi] -> []
        DUP2 LT @split JMPIF
        POP POP RET
.split
        DUP2 ADD 2 DIV 1000000 ADD LOAD ; [lo hi p]
        2 PICK 2 PICK                   ; [lo hi p i j]
.part
        DUP2 GT @parted JMPIF
.scan_i
        OVER 1000000 ADD LOAD 3 PICK LT @scan_j JMPIFN
        SWAP INC SWAP @scan_i JMP
.scan_j
        DUP 1000000 ADD LOAD 3 PICK GT @swap JMPIFN
        DEC @scan_j JMP
.swap
        DUP2 GT @parted JMPIF
        OVER 1000000 ADD LOAD OVER 1000000 ADD LOAD     ; [.. i j a_i a_j]
        3 PICK 1000000 ADD STORE        ; a[i] = a_j
        OVER 1000000 ADD STORE          ; a[j] = a_i
        DEC SWAP INC SWAP @part JMP
.parted                                 ; [lo hi p i j]
        4 PICK SWAP @qsort CALL         ; the left part, lo..j
        2 PICK @qsort CALL              ; the right part, i..hi
        POP POP POP RET
