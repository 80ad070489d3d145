; Primes below N by the sieve of Eratosthenes over cells 1000000 + k: a cell
; still empty is a candidate, 1 marks a multiple. The result is the count.
        2
.outer                                  ; [i]
        DUP DUP MUL {N} LT @count JMPIFN
        DUP 1000000 ADD LOAD @next JMPIF
        DUP DUP MUL                     ; [i j]
.mark
        DUP {N} LT @marked JMPIFN
        1 OVER 1000000 ADD STORE
        OVER ADD @mark JMP
.marked
        POP
.next
        INC @outer JMP
.count
        POP 0 2                         ; [count k]
.scan
        DUP {N} LT @done JMPIFN
        DUP 1000000 ADD LOAD @composite JMPIF
        SWAP INC SWAP
.composite
        INC @scan JMP
.done
        POP
        HALT
