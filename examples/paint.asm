; Paint with the mouse in a window:
;
;   vantelc compile examples/paint.asm paint.kelu
;   vantelc run --window paint.kelu
;
; Hold the left button and move to paint; click a swatch in the top strip to
; change the colour; any key clears the canvas; Escape (or closing the
; window) ends the program.
;
; Cells 100..102 hold the brush colour (R, G, B); cells 110..121 the four
; swatch colours, three cells each.

        1280 800 FB_INIT POP                     ; a 1280x800 screen
        255 110 STORE  90 111 STORE  90 112 STORE      ; red
        255 113 STORE 200 114 STORE  60 115 STORE      ; amber
         90 116 STORE 220 117 STORE 120 118 STORE      ; green
         80 119 STORE 160 120 STORE 255 121 STORE      ; blue
        1 @pick_swatch CALL                      ; start with amber
        @clear JMP

.loop
        MOUSE_CLICK @press JMPIF                 ; left button held
        KEY_PRESSED @clear JMPIF                 ; a key: clear
        10 SLEEP_MS                              ; no need to spin faster than the window
        @loop JMP

.press                                           ; paint, or pick in the top strip
        MOUSE_POS                                ; x y
        DUP 40 LT @strip JMPIF
        7 100 LOAD 101 LOAD 102 LOAD FB_RGB_CIRCLE     ; cx cy r R G B
        @loop JMP

.strip                                           ; x y
        POP 32 DIV                               ; swatch number = x / 32
        DUP 3 GT @not_swatch JMPIF
        @pick_swatch CALL
        @loop JMP
.not_swatch
        POP @loop JMP

.pick_swatch                                     ; k -> ; brush = swatch k
        3 MUL 110 ADD                            ; address of its red
        DUP LOAD 100 STORE
        DUP INC LOAD 101 STORE
        2 ADD LOAD 102 STORE
        RET

.clear                                           ; dark canvas and the swatch strip
        0 0 1280 800 24 26 40 FB_RGB_RECT        ; x y w h R G B
        0 0 1280 40 52 56 80 FB_RGB_RECT
          4 8 24 24 6 110 LOAD 111 LOAD 112 LOAD FB_RGB_ROUND   ; x y w h radius R G B
         36 8 24 24 6 113 LOAD 114 LOAD 115 LOAD FB_RGB_ROUND
         68 8 24 24 6 116 LOAD 117 LOAD 118 LOAD FB_RGB_ROUND
        100 8 24 24 6 119 LOAD 120 LOAD 121 LOAD FB_RGB_ROUND
        @loop JMP
