// Writes the assembly language's manual page, vantel-asm(7), from the tables
// the assembler and the interpreter use: the assembler's names, the opcode
// rows of vm/isa/opcodes.def, the stack effects of vm/isa/opcode_effects.tsv and the
// interpreter source that registers each opcode. The build runs it, so the
// page cannot name an opcode the assembler does not know or miss one it does.
//
//   vantel_asm_reference EFFECTS.tsv VM_SOURCE_DIR OUT.7
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/assembler.h"
#include "vm/isa/isa.h"

namespace {

namespace fs = std::filesystem;

// Text for a roff line: backslashes and minus signs escaped, and a line that
// would start with a control character protected.
std::string roff(const std::string& text) {
    // Works on one line of text: only its very first character is checked for a control character,
    // so a caller must not pass embedded newlines.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // The zero-width \& keeps a leading dot or apostrophe from being read as a request: ".x"
    // becomes "\&.x". It goes in after the escaping loop, which would otherwise turn its backslash
    // into visible text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Reads rows of the form number, tab, effect, and skips blank lines and lines starting with #.
// False means the file did not open or a row had no tab; rows read before that stay in the map.
// The text before the tab must begin with a number, since std::stoi throws otherwise. A repeated
// number keeps its last row.
bool read_effects(const std::string& path, std::map<int, std::string>* effects) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Only the first tab splits the row, so later tabs remain part of the effect text.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) return false;
        (*effects)[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
    return true;
}

// Opcode numbers by the identifiers code uses for them (OP_PUSH is 2).
const std::map<std::string, int>& opcode_ids() {
    // Each row of opcodes.def expands to a pair of its identifier as a string and its number. The
    // map is built on the first call and shared by later ones.
    static const std::map<std::string, int> ids = {
#define OPCODE(num, id, en, kr, fam) {#id, num},
#include "vm/isa/opcodes.def"
#undef OPCODE
    };
    return ids;
}

// Accepts both forms that the pattern in handler_sources captures. An unknown identifier gives -1,
// which cannot clash with a written number because the pattern admits no sign.
int opcode_number(const std::string& word) {
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') return std::stoi(word);
    const auto it = opcode_ids().find(word);
    return it != opcode_ids().end() ? it->second : -1;
}

// The vm/ source that registers each opcode's handler ("family.add(OP_X, ...)",
// or the opcode's number).
std::map<int, std::string> handler_sources(const std::string& vm_dir) {
    std::map<int, std::string> where;
    // Matches source text, not parsed C++: the opcode must follow the parenthesis directly and be
    // followed directly by a comma, as in "add(OP_PUSH,". A registration spaced differently is not
    // found, and its entry then shows no source.
    const std::regex add(R"(\badd\((OP_[A-Za-z0-9_]+|\d+),)");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(vm_dir))
        if (e.path().extension() == ".cpp") files.push_back(e.path());
    // Directory iteration has no fixed order. Sorting makes the page the same on every run and, as
    // emplace keeps the first entry, settles which file is named when several register one opcode.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f);
        std::stringstream text;
        text << in.rdbuf();
        // The match iterators point into this string, so it has to be a named object that outlives
        // the loop.
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), add), end; it != end; ++it)
            if (const int op = opcode_number((*it)[1]); op >= 0)
                where.emplace(op, "vm/" + f.lexically_relative(vm_dir).generic_string());
    }
    return where;
}

// Streamed to the page as it stands, so percent signs need no doubling and roff escapes are
// written directly. The numbers in it, such as 729 to 945, are plain text and must be changed by
// hand with the instruction set. The final newline lets the first entry's .TP start its own line.
const char* const kHead = R"(.TH VANTEL-ASM 7 "2026" "Vantel" "Vantel Manual"
.SH NAME
vantel-asm \- the cube assembly language of vantelc
.SH SYNOPSIS
.B vantelc compile
.I file.asm out.kelu
.br
.B vantelc exec
.I file.asm
.SH DESCRIPTION
A program is a sequence of cubes (24 balanced trits each): data cubes, which
the machine pushes on its data stack, and instruction cubes, which run an
opcode. The assembler reads a text file line by line and writes one or two
cubes for each word it knows.
.SS Words and comments
Words are separated by spaces and tabs. A semicolon ends the line: the rest
is a comment. Carriage returns are not separators (a line that ends in CR LF
ends its last word with a CR, which makes it unknown). Names are
case\-sensitive. A word longer than 63 bytes is cut into 63\-byte words.
.SS Numbers
A word of decimal digits with an optional sign (\fB42\fR, \fB\-7\fR, \fB+5\fR)
is a data cube holding that integer. Values beyond the 32\-bit range are
clamped to its limits. Hexadecimal and other forms are unknown words.
.SS Labels
\fB.\fIname\fR defines a label at the position of the next cube;
\fB@\fIname\fR is a data cube holding that position, for jumps and calls
(\fB@loop JMP\fR, \fB@f CALL\fR). A label may be used before it is defined;
when two labels share a name the first counts. An undefined label gives a
message and the number 0. At most 512 labels are kept.
.SS Strings
There are no string literals. A program builds a string at run time from
bytes stored one to a cell: \fBSTORE\fR takes the address from the top of the
stack and the value below it, and \fBSTR_NEW\fR takes an address (top) and a
length and gives a string handle:
.PP
.nf
.RS
72 100 STORE  105 101 STORE   ; "H" in cell 100, "i" in cell 101
2 100 STR_NEW STR_PRINT        ; prints Hi
HALT
.RE
.fi
.SS Division
\fBDIV\fR and \fBMOD\fR divide as balanced ternary does: the quotient is
rounded to the nearest integer (an exact half toward zero) and the remainder
lies within half the divisor either side of 0. \fBTRUNC_DIV\fR and
\fBTRUNC_MOD\fR round toward zero, as C does, and the remainder takes the
sign of the dividend:
.PP
.nf
.RS
8 3 DIV        ; 3  (8/3 = 2.67)
8 3 MOD        ; \-1 (8 = 3\(mu3 \- 1)
8 3 TRUNC_DIV  ; 2
8 3 TRUNC_MOD  ; 2  (8 = 3\(mu2 + 2)
.RE
.fi
.SS Opcodes
A name from the list below is an instruction cube for its opcode. Opcodes
729 to 945 do not fit one instruction cube: for them the assembler writes
the number as a data cube followed by the instruction cube of opcode 727
(MACRO), which runs the opcode whose number it pops. Any other word gives the
message "어셈블러: 미인식 '\fIword\fR'" and nothing is written; assembly goes
on. At most 16384 words that write cubes fit one source.
.SS Strings and the collector
Strings live in one pool, and a program knows a string only by its handle,
an integer. When the pool fills up, and at \fBSTR_GC\fR, a collection drops
every string whose handle it does not find and renumbers the others,
rewriting each handle it found. It looks on the data stack, in every cell the
program has written, wherever it lies (a table at cell 1000000 as much as
cells 0 to 59999 and the maps and records at the top of memory), and in the
values of native dictionaries. A handle kept anywhere else, in a byte buffer
say, may name another string after a collection:
.PP
.nf
.RS
65 \-1 STR_CAT 1000000 STORE   ; "A" in cell 1000000
66 66 STR_CAT 59999 STORE      ; "BB" in cell 59999
STR_GC
1000000 LOAD 0 STR_GETC        ; 65: the cell still names "A"
.RE
.fi
.SH OPCODE NAMES
Each entry gives the opcode number, its family, the interpreter source that
registers its handler, and its stack effect: what it pops, the
top of the stack first, then after the arrow what it pushes, the last one
ending on top; \(en is nothing. An empty stack gives the integer 0 to every
pop. Where a name is another name for an opcode, the opcode's own mnemonic
follows.
)";

// Unlike kHead this is a printf format with exactly one %d, the count of named opcodes, so a
// literal percent sign would have to be written twice. The total of 946 is fixed text.
const char* const kTail = R"(.SH OPCODES WITHOUT A NAME
The instruction set has 946 opcodes (0 to 945); the assembler names %d of
them. The others, MACRO (727) and EVAL (634) among them, cannot be written
in assembly source. A program reaches them only as cubes written by other
means: a KELU file (text, each cube 27 letters and the mark U, or the KELUB binary
form) may hold the instruction cube of any opcode below 729, and for any
opcode the data cube of its number followed by the instruction cube of
MACRO, as the assembler writes the names of opcodes 729 and up.
.SH SEE ALSO
.BR vantelc (1)
)";

}  // namespace

// Collects effects and handler sources, writes one entry per assembler name, and checks that names
// and effect rows cover the same opcodes. The output file is opened only after those checks pass,
// so a mismatch leaves an earlier page untouched. Returns 2 for wrong usage and 1 for any other
// reported failure.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s EFFECTS.tsv VM_SOURCE_DIR OUT.7\n", argv[0]);
        return 2;
    }
    std::map<int, std::string> effects;
    if (!read_effects(argv[1], &effects)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    // An opcode absent from this map is not an error; its entry just omits the source in
    // parentheses.
    const std::map<int, std::string> sources = handler_sources(argv[2]);

    // Every name, in opcode order; an opcode's own mnemonic before its other names.
    std::vector<const AsmName*> names;
    for (int i = 0; i < ASM_NAME_COUNT; ++i) names.push_back(&ASM_NAMES[i]);
    // The stable sort keeps the order of ASM_NAMES among names of one opcode, so the own mnemonic
    // comes first only if that table lists it first.
    std::stable_sort(names.begin(), names.end(),
                     [](const AsmName* a, const AsmName* b) { return a->opcode < b->opcode; });

    bool ok = true;
    // Indexed by opcode, not by name, so an opcode with several names is counted once in the
    // closing text.
    std::vector<bool> named(OPCODE_COUNT, false);
    std::ostringstream page;
    page << kHead;
    for (const AsmName* n : names) {
        const auto effect = effects.find(n->opcode);
        // Reports the gap and goes on, so one run lists every name without an effect instead of
        // stopping at the first.
        if (effect == effects.end()) {
            std::fprintf(stderr, "%s: opcode %d (%s) has no stack effect in %s\n", argv[0], n->opcode, n->name,
                         argv[1]);
            ok = false;
            continue;
        }
        named[static_cast<size_t>(n->opcode)] = true;
        const OpcodeInfo& info = OPCODE_TABLE[n->opcode];
        // In roff, .TP takes the next line, here the bold name, as the tag, and the text after it
        // as the indented body.
        page << ".TP\n.B " << roff(n->name) << "\n" << n->opcode << ", " << family_tag(info.family);
        const auto src = sources.find(n->opcode);
        if (src != sources.end()) page << " (" << src->second << ")";
        // The std::string makes this compare characters rather than pointers. The Korean mnemonic
        // is mentioned only for opcodes with no English one.
        if (info.en[0] != '\0' && std::string(info.en) != n->name) page << "; another name for " << roff(info.en);
        else if (info.en[0] == '\0' && info.kr[0] != '\0') page << "; Korean mnemonic " << info.kr;
        if (n->opcode >= CUBE_OPCODE_LIMIT) page << "; two cubes (" << n->opcode << " MACRO)";
        // The .br puts the effect on a line of its own, where a leading dot or apostrophe would
        // count as a control character, hence the call to roff().
        page << "\n.br\n" << roff(effect->second) << "\n";
    }
    // The reverse check: each effect row must belong to an opcode that got an entry. The range
    // tests come first because they guard the index into named against stray numbers in the table.
    for (const auto& [op, effect] : effects) {
        if (op < 0 || op >= OPCODE_COUNT || !named[static_cast<size_t>(op)]) {
            std::fprintf(stderr, "%s: %s has a row for opcode %d, which the assembler has no name for\n", argv[0],
                         argv[1], op);
            ok = false;
        }
    }
    if (!ok) return 1;
    const int named_count = static_cast<int>(std::count(named.begin(), named.end(), true));
    // Must hold the formatted kTail and its terminator; snprintf would silently cut anything past
    // 2047 bytes, so enlarge it if that text grows much.
    char tail[2048];
    std::snprintf(tail, sizeof tail, kTail, named_count);
    page << tail;

    std::ofstream out(argv[3], std::ios::trunc);
    out << page.str();
    // Closing flushes the buffer, so a late write error, such as a full disk, is already in the
    // stream state when it is tested. A failed open shows up in the same test.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
