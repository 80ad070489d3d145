// vantelc start-up, options and sub-commands.
#include "toolchain/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/memory.h"
#include "core/rng.h"
#include "platform/process/scratch_dir.h"
#include "services/net/socket_table.h"
#include "toolchain/assembler.h"
#include "toolchain/decode_cache.h"
#include "toolchain/handovers.h"
#include "toolchain/loader.h"
#include "toolchain/program_array.h"
#include "toolchain/run_end.h"
#include "toolchain/run_loop.h"
#include "vm/engine/file_table.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

#ifdef VANTEL_HAVE_AUDIO_CONVERT
#include "toolchain/audio/converters.h"
#endif

namespace {

// `exec` assembles into a file of a private folder of its own: with one fixed
// name in the shared /tmp, two runs at once loaded each other's programs, and
// a file another user left there made every other user's exec fail.
constexpr const char* kExecFolder = "vantel_exec";
constexpr const char* kExecProgram = "vantel_tmp.kelu";

#ifndef VANTEL_HAVE_AUDIO_CONVERT
int missing_audio(const char* what) {
    fprintf(stderr, "[vantelc] %s: 오디오 변환기가 아직 없음 (audio converters not built)\n", what);
    return 1;
}
int run_wav2caf(const char*, const char*) { return missing_audio("wav2caf"); }
int run_caf2wav(const char*, const char*) { return missing_audio("caf2wav"); }
int run_play(const char*) { return missing_audio("play"); }
#endif

uint32_t urandom_seed() {
    // Four bytes straight from the device: a stdio stream would allocate a
    // buffer and have the kernel generate 4 KiB of randomness to fill it.
    uint32_t v = 0;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    if (read(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) v = 0;
    close(fd);
    return v;
}

uint32_t clock_seed() {
    uint32_t t = static_cast<uint32_t>(time(nullptr));
    uint32_t s = t * 0x9E3779B1u;
    s ^= static_cast<uint32_t>(clock());
    s ^= static_cast<uint32_t>(getpid()) << 16;
    return s == 0 ? 1 : s;
}

// Loads a program for run or exec: loader, peephole pass, decode cache.
// Returns the number of cubes; *failed tells a missing or damaged file from an
// empty one.
int32_t load_for_run(const char* path, bool* failed) {
    int32_t n = load_kelu(path);
    *failed = kelu_last_status != KELU_OK;
    prog_len = peephole_optimize(program, n);
    precompile_program();
    return n;
}

void print_final_stack() {
    fputs("스택: [", stderr);
    for (int32_t k = 0; k < sp; ++k) {
        if (k) fputs(", ", stderr);
        fprintf(stderr, "%d%s", cube_to_int(&stack[k]), stack[k].type == -1 ? ":셀" : "");
    }
    fputs("]\n", stderr);
}

// run loads whatever file it is given as a program, and the text form skips
// the bytes it does not know, so an assembly source runs as a few odd cubes.
// A name ending in .asm is a source: a line says what was meant (the run and
// its exit status stay as they were).
void hint_if_source(const char* path) {
    const size_t len = strlen(path);
    if (len < 4 || strcasecmp(path + len - 4, ".asm") != 0) return;
    const int stem = static_cast<int>(len - 4);
    fprintf(stderr,
            "어셈블리 소스 (assembly source): %s. 어셈블해 실행하려면 (to assemble and run) vantelc exec %s, "
            "또는 (or) vantelc compile %s %.*s.kelu 후 (then) vantelc run %.*s.kelu\n",
            path, path, path, stem, path, stem, path);
}

int cmd_run(const char* path) {
    if (window_mode) {
        hint_if_source(path);
        return launch_window(path);
    }
    bool failed = false;
    int32_t n = load_for_run(path, &failed);
    fprintf(stderr, "로드: %d cubes\n", n);
    if (trace_mode) fputs("── 트레이스 시작 ──\n", stderr);
    run_end_arm();
    execute();
    if (trace_mode) fputs("── 트레이스 끝 ──\n", stderr);
    print_final_stack();
    hint_if_source(path);
    const bool kept = run_end_check();
    return failed || !kept ? 1 : 0;
}

int cmd_compile(const char* in, const char* out) { return compile_file(in, out) == ASM_OK ? 0 : 1; }

int cmd_exec(const char* path) {
    const std::string program = scratch_file(kExecFolder, kExecProgram);
    if (program.empty()) {
        fprintf(stderr, "출력 오류: %s/%s.XXXXXX: %s\n", scratch_base(), kExecFolder, strerror(errno));
        return 1;
    }
    const bool compiled = compile_file(path, program.c_str(), ASM_OUT_PRIVATE) == ASM_OK;
    bool failed = !compiled;
    if (compiled) load_for_run(program.c_str(), &failed);
    // Loaded, the file is of no more use: a long run does not keep it.
    scratch_dir_remove(kExecFolder);
    if (failed) return 1;
    run_end_arm();
    execute();
    if (sp > 0) printf("결과: %d\n", cube_to_int(&stack[sp - 1]));
    return run_end_check() ? 0 : 1;
}

int apply_option(const char* a) {
    if (strcmp(a, "--trace") == 0) {
        trace_mode = 1;
    } else if (strcmp(a, "--opt") == 0) {
        // the peephole pass always runs for run and exec
    } else if (strcmp(a, "--3layer") == 0) {
        three_layer_mode = 1;
    } else if (strcmp(a, "--window") == 0) {
        window_mode = 1;
    } else if (strcmp(a, "--desktop") == 0) {
        window_mode = 1;
        compositor_mode = 1;
    } else if (strcmp(a, "--profile") == 0) {
        for (auto& c : opcode_counts) c = 0;
        profile_mode = 1;
    } else if (strcmp(a, "--debug") == 0) {
        debug_mode = 1;
        trace_mode = 1;
        debug_prompt(stdin);
    } else {
        return 0;
    }
    return 1;
}

int dispatch(int argc, char** argv) {
    const char* cmd = argv[1];
    if (strcmp(cmd, "run") == 0 && argc >= 3) return cmd_run(argv[2]);
    if (strcmp(cmd, "compile") == 0 && argc >= 4) return cmd_compile(argv[2], argv[3]);
    if (strcmp(cmd, "exec") == 0 && argc >= 3) return cmd_exec(argv[2]);
    if (strcmp(cmd, "wav2caf") == 0 && argc >= 4) return run_wav2caf(argv[2], argv[3]);
    if (strcmp(cmd, "caf2wav") == 0 && argc >= 4) return run_caf2wav(argv[2], argv[3]);
    if (strcmp(cmd, "play") == 0 && argc >= 3) return run_play(argv[2]);
    if (strcmp(cmd, "test") == 0) return launch_selftest();
    print_usage();
    return 0;
}

}  // namespace

void print_usage() {
    static const char* const LINES[] = {
        "모룬씨(반텔리어) 1.0 — vantelc 11.0.5",
        "  vantelc                           REPL",
        "  vantelc run file.kelu             실행",
        "  vantelc run --trace file.kelu     트레이스 실행",
        "  vantelc compile in.asm out.kelu   컴파일",
        "  vantelc exec file.asm             컴파일+실행",
        "  vantelc wav2caf in.wav out.caf    WAV→CAF 변환",
        "  vantelc caf2wav in.caf out.wav    CAF→WAV 변환",
        "  vantelc play file.caf             CAF/WAV 재생",
        "  vantelc test                      GUI 헤드리스 테스트",
    };
    for (const char* l : LINES) printf("%s\n", l);
}

int seed_from_env(const char* value, uint32_t* out) {
    if (value == nullptr || value[0] == '\0') return 0;
    uint32_t v = 0;
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    *out = v == 0 ? 1 : v;
    return 1;
}

uint32_t launcher_seed() {
    uint32_t s;
    if (seed_from_env(getenv("VANTEL_SEED"), &s)) return s;
    s = urandom_seed();
    return s != 0 ? s : clock_seed();
}

void debug_prompt(FILE* in) {
    fputs("[디버거] 활성화. 브레이크포인트: b<PC> 입력\n", stderr);
    // The keys of the prompt each breakpoint shows, named before the first
    // one: that prompt itself lists them only after a key it does not know.
    fputs("  중단점의 디버그> 에서: c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n", stderr);
    fputs("디버그 설정> (b<PC> 추가, 엔터=시작): ", stderr);
    char line[64];
    while (fgets(line, sizeof line, in)) {
        if (line[0] != 'b' || static_cast<signed char>(line[1]) < '0') break;
        int32_t pos = 0;
        for (const char* p = line + 1; *p >= '0' && *p <= '9'; ++p)
            pos = static_cast<int32_t>(static_cast<uint32_t>(pos) * 10u + static_cast<uint32_t>(*p - '0'));
        if (bp_count < BREAKPOINT_MAX) {
            breakpoints[bp_count++] = pos;
            fprintf(stderr, "  BP#%d @ PC=%d\n", bp_count, pos);
        }
        fputs("디버그 설정> ", stderr);
    }
}

int strip_options(int argc, char** argv) {
    int i = 1;
    while (i < argc) {
        if (apply_option(argv[i])) {
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            argv[--argc] = nullptr;
        } else {
            ++i;
        }
    }
    return argc;
}

int vantelc_main(int argc, char** argv) {
    mem_init();
    vantel_srand(launcher_seed());
    // Sockets: a peer that goes away must fail the write, not end the process.
    signal(SIGPIPE, SIG_IGN);
    std::atexit(vantel_wsacleanup_atexit);
    bool converter = argc >= 2 && (strcmp(argv[1], "wav2caf") == 0 || strcmp(argv[1], "caf2wav") == 0);
    if (!converter && !program_map()) {
        fprintf(stderr, "[vantelc] 프로그램 배열 할당 실패 (cannot map program array)\n");
        return 1;
    }
    file_handles_init();
    if (argc < 2) return launch_repl();
    argc = strip_options(argc, argv);
    if (argc < 2) return compositor_mode ? launch_window(nullptr) : launch_repl();
    return dispatch(argc, argv);
}
