; Escape counts of the Mandelbrot set over an N x N grid of [-2, 1] x
; [-1.5, 1.5], in fixed point with the scale S = 6561 (3^8), at most 64
; iterations a point. A product of two fixed-point numbers is divided by S
; with DIV, which rounds to the nearest (S is odd, so there are no ties); the
; twins round the same way with (p + S // 2) // S. The grid step 3S / N is
; taken by TRUNC_DIV. Cells: 100 total, 101 step, 102 cr, 103 ci, 104 zr,
; 105 zi, 106 zr^2, 107 zi^2. Result: the sum of the counts.
        0 100 STORE
        19683 {N} TRUNC_DIV 101 STORE
        0                               ; [py]
.rows
        DUP {N} LT @done JMPIFN
        DUP 101 LOAD MUL -9841 ADD 103 STORE
        0                               ; [py px]
.cols
        DUP {N} LT @row_done JMPIFN
        DUP 101 LOAD MUL -13122 ADD 102 STORE
        0 104 STORE 0 105 STORE
        0                               ; [py px it]
.iter
        DUP 64 LT @escaped JMPIFN
        104 LOAD DUP MUL 6561 DIV DUP 106 STORE
        105 LOAD DUP MUL 6561 DIV DUP 107 STORE
        ADD 26244 GT @escaped JMPIF
        104 LOAD 105 LOAD MUL 2 MUL 6561 DIV 103 LOAD ADD 105 STORE
        106 LOAD 107 LOAD SUB 102 LOAD ADD 104 STORE
        INC @iter JMP
.escaped
        100 LOAD ADD 100 STORE
        INC @cols JMP
.row_done
        POP INC @rows JMP
.done
        POP 100 LOAD
        HALT
