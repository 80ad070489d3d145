"""Opcodes by name for the benches, and KELU text for programs that use an
opcode the assembler has no name for.

Numbers come from vm/isa/opcodes.def, so a bench names each opcode and never
copies its number: by its English mnemonic, or by its identifier (OP_...)
for a row that has no English mnemonic.

    import opcodes
    opcodes.number("SORT2")                       # 265
    opcodes.kelu([10000000, 4, "LOOP_CNT", "HALT", 1, "JMP"])
    opcodes.compile_asm(vantelc, "1000 %SORT2 HALT", "prog")

In `kelu`, an int is a data cube and a str an instruction cube. In the
assembly given to `compile_asm`, %NAME is an opcode without an assembler
name: it is assembled as its number and an instruction that runs the number
on top as an opcode (MACRO, as the assembler writes opcodes from 729 on).
"""
import os
import re
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_ROW = re.compile(r'^OPCODE\((\d+),\s*(\w+),\s*"([^"]*)",')
_numbers = None


def number(name):
    global _numbers
    if _numbers is None:
        _numbers = {}
        with open(os.path.join(ROOT, "vm", "isa", "opcodes.def"), encoding="utf-8") as f:
            for line in f:
                m = _ROW.match(line)
                if m:
                    _numbers.setdefault(m.group(2), int(m.group(1)))
                    if m.group(3):
                        _numbers.setdefault(m.group(3), int(m.group(1)))
    if name not in _numbers:
        raise KeyError(f"no opcode named {name} in vm/isa/opcodes.def")
    return _numbers[name]


def _letter(t):
    return "T" if t > 0 else ("A" if t < 0 else "O")


def data_letters(v):
    """KELU letters of an integer data cube: 24 balanced trits, least
    significant first, then the integer tags."""
    out = []
    for _ in range(24):
        r = v % 3
        if r == 2:
            r = -1
        out.append(_letter(r))
        v = (v - r) // 3
    return "".join(out) + "OTTU"


def instruction_letters(op):
    """KELU letters of the instruction cube of opcode op (0..728): three
    base-9 digits, each in two trits."""
    trits = []
    for _ in range(3):
        d = op % 9 - 4
        op //= 9
        lo = (d + 1) % 3 - 1
        trits += [lo, (d - lo) // 3]
    return "".join(map(_letter, trits)) + "O" * 21 + "U"


def kelu(items):
    """KELU text of a program given cube by cube."""
    out = []
    for item in items:
        if isinstance(item, int):
            out.append(data_letters(item))
        else:
            op = number(item)
            if op >= 729:
                out += [data_letters(op), instruction_letters(number("MACRO"))]
            else:
                out.append(instruction_letters(op))
    return "".join(out)


def compile_asm(vantelc, text, stem):
    """Assembles `text` into stem.kelu (beside stem.asm) and returns its path;
    %NAME tokens become the opcode NAME run through MACRO."""
    if re.search(r"\bNOP\b", text):
        raise ValueError("compile_asm marks %NAME opcodes with NOP: the program may not use NOP itself")
    src = re.sub(r"%(\w+)", lambda m: f"{number(m.group(1))} NOP", text)
    asm, out = stem + ".asm", stem + ".kelu"
    with open(asm, "w", encoding="utf-8") as f:
        f.write(src)
    subprocess.run([vantelc, "compile", asm, out], stdout=subprocess.DEVNULL, check=True)
    with open(out, encoding="utf-8") as f:
        cubes = f.read()
    with open(out, "w", encoding="utf-8") as f:
        f.write(cubes.replace(instruction_letters(number("NOP")), instruction_letters(number("MACRO"))))
    return out
