; pi as the integral of 4 / (1 + x^2) over [0, 1] by the midpoint rule with N
; steps, in TFloats: the points x = (i - 1/2) h for i = N..1 (h = 1/N),
; summed in cell 100. The assembler has no name for FLOOR, so the result,
; floor(1000 pi) to match the twins, is found by counting up to it. The
; TFloat mantissa holds about 28 bits, so only the first digits agree with
; doubles. Cells: 100 sum, 101 h, 102 one half.
        0 TOFLT 100 STORE
        1 TOFLT {N} DIV 101 STORE
        1 TOFLT 2 DIV 102 STORE
        {N}                             ; [i]
.loop
        DUP 102 LOAD SUB 101 LOAD MUL   ; [i x]
        DUP MUL 1 ADD 4 SWAP DIV        ; [i 4 / (1 + x^2)]
        100 LOAD ADD 100 STORE
        DEC DUP @loop JMPIF
        POP
        100 LOAD 101 LOAD MUL 1000 MUL 100 STORE
        0                               ; [r]
.count
        DUP INC 100 LOAD GT @counted JMPIF
        INC @count JMP
.counted
        HALT
