// A string handle kept in any cell a program has written survives a
// collection and is renumbered with its string, whichever road stored it:
// the run loop's own stores, the handlers', block writes, and cells the
// program-data top or the heap top have since moved past.
#include <string>

#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/run_loop.h"

namespace {

class StringRoots : public ProgramFixture {
protected:
    // Runs words with {A} replaced by the address; the fast loop or the
    // handler table. Returns the stack.
    std::vector<int32_t> run(std::string words, int64_t address, bool fast) {
        core_test_reset();
        reset();
        for (size_t at; (at = words.find("{A}")) != std::string::npos;) words.replace(at, 3, std::to_string(address));
        install(make_program(words));
        if (!fast) precomp_ready = 0;
        testing::internal::CaptureStderr();
        execute();
        testing::internal::GetCapturedStderr();
        return stack_ints();
    }
};

// Each program drops one string ("C", made first), keeps "A" only in the
// cell at {A} and "BB" at 59999, collects, then pushes the first character
// of what the cell names and the cell's handle: 65 and the first handle, as
// "A" is now string 0.
TEST_F(StringRoots, HandleInAnyWrittenCellSurvivesACollection) {
    struct Case {
        const char* name;
        const char* store;  // [handle] -> stored at {A}
        const char* load;   // -> [handle read back]
    };
    const Case cases[] = {
        {"constant address", "{A} STORE", "{A} LOAD"},
        {"computed address", "{A} 1 SUB 1 ADD STORE", "{A} LOAD"},
        {"block write", "{A} SWAP 1 SWAP 0 SWAP op:695 POP", "{A} LOAD"},   // SQL_UPDATE base n k value
        {"frame given back", "2000000 op:78 {A} STORE op:79", "{A} LOAD"},  // FRAME_ENTER, FRAME_LEAVE
        // MACRO (727) runs MAP_MARK (734) and MAP_RESTORE (735).
        {"map under a restored heap", "734 op:727 SWAP HASH_NEW DUP 100 STORE SWAP 1 SWAP HASH_SET POP 735 op:727 POP",
         "100 LOAD 1 HASH_GET"},
    };
    const int64_t addresses[] = {60000, 1000000, 100000000};
    for (const Case& c : cases) {
        for (int64_t address : addresses) {
            const std::string program = std::string("67 -1 STR_CAT POP 65 -1 STR_CAT ") + c.store +
                                        " 66 66 STR_CAT 59999 STORE STR_GC " + c.load + " DUP 0 STR_GETC SWAP";
            for (bool fast : {true, false}) {
                const std::vector<int32_t> got = run(program, address, fast);
                const std::vector<int32_t> want{65, STR_HANDLE_BASE};
                EXPECT_EQ(got, want) << c.name << " at " << address << (fast ? " (run loop)" : " (handlers)");
                EXPECT_EQ(str_count, 2) << c.name << " at " << address;
            }
        }
    }
}

}  // namespace
