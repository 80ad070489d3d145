; One string grown by a byte N times; the result is its length.
        65 66 STR_CAT
        {N}
.loop
        SWAP 67 STR_CAT SWAP
        DEC DUP @loop JMPIF
        POP STR_LEN
        HALT
