; A tour of the stack machine with the opcodes every build has: data cubes,
; the stack family, cell memory through fused address-then-LOAD/STORE pairs,
; and labels, which assemble to plain numbers (the index of the cube after
; them), so they serve as data too.
;
;   vantelc exec examples/stack_tour.asm      -> 결과: 31
;   vantelc run  stack_tour.kelu              -> 스택: [8, 7, 9, 8, 31]

; Three cells of a small table: 7, 8 and 9 in cells 100..102.
7 100 STORE
7 INC 101 STORE
101 LOAD INC 102 STORE

; Read them back and reorder.
100 LOAD 101 LOAD 102 LOAD   ; 7 8 9
ROT                          ; 8 9 7
SWAP                         ; 8 7 9

; The stack looking at itself.
DEPTH                        ; 8 7 9 3
OVER                         ; 8 7 9 3 9
NIP                          ; 8 7 9 9
DUP2 DROP DROP               ; 8 7 9 9
DEC                          ; 8 7 9 8

; A label is data: the index of the cube after .end.
@end                         ; 8 7 9 8 31
HALT

; Never reached: HALT stops the run first.
42 INC
.end
