; Insertion sort of N cells 20000 + k holding (7919 (k + 1)) mod 10007, the
; value being inserted kept in cell 102. Result: the number of neighbours in
; order * 100000 + the last cell.
        0 101 STORE
        0                               ; [k]
.fill
        DUP {N} LT @filled JMPIFN
        101 LOAD 7919 ADD DUP 10007 LT @fits JMPIF
        10007 SUB
.fits                                   ; [k x]
        DUP 101 STORE
        OVER 20000 ADD STORE
        INC @fill JMP
.filled
        POP 1                           ; [i]
.outer
        DUP {N} LT @sorted JMPIFN
        DUP 20000 ADD LOAD 102 STORE
        DUP DEC                         ; [i j]
.inner
        DUP 0 LT @place JMPIF
        DUP 20000 ADD LOAD DUP 102 LOAD GT @shift JMPIF
        POP @place JMP
.shift                                  ; [i j a_j]
        OVER 20001 ADD STORE
        DEC @inner JMP
.place                                  ; [i j]
        102 LOAD SWAP 20001 ADD STORE
        INC @outer JMP
.sorted
        POP 0 1                         ; [ordered k]
.check
        DUP {N} LT @checked JMPIFN
        DUP 20000 ADD LOAD OVER 19999 ADD LOAD GT @unordered JMPIFN
        SWAP INC SWAP
.unordered
        INC @check JMP
.checked
        POP 100000 MUL {N} 19999 ADD LOAD ADD
        HALT
