// vantelc without a sub-command: the interactive loop. Each line is a REPL
// command or a line of 모룬 source.
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "toolchain/handovers.h"
#include "toolchain/repl.h"

namespace {

bool is_one_of(const std::string& line, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (line == w) return true;
    return false;
}

// Without the external compiler every source line would end in the shell's
// "not found": the banner says so up front, and what still works.
void print_banner() {
    printf("\n%s모룬씨(반텔리어) 1.0%s — 4상균형3진 REPL\n", C_BOLD, C_RESET);
    printf("%s명령: 도움 스택 히스토리 완성<접두사> rpn 종료%s\n", C_DIM, C_RESET);
    printf("%s모룬씨 코드를 직접 입력하면 실행됩니다.%s\n", C_DIM, C_RESET);
    const std::string tool = repl_tool_dir();
    if (!repl_compiler_found(tool))
        printf(
            "%s코드 실행에는 컴파일러 morunc_high가 필요합니다 (%s%sPATH%s 없음). "
            "rpn 계산기와 위 명령은 그대로 됩니다.%s\n",
            C_DIM, tool.c_str(), tool.empty() ? "" : "에도, ", tool.empty() ? "에" : "에도", C_RESET);
    printf("\n");
}

void print_help() {
    printf("\n  %s모룬씨 코드%s  직접 입력하면 실행 (출력값, 변수, 함수 등)\n", C_CYAN, C_RESET);
    printf("  %srpn%s        RPN 스택 계산기 모드\n", C_CYAN, C_RESET);
    printf("  %s스택%s       현재 스택 표시\n", C_CYAN, C_RESET);
    printf("  %s히스토리%s   입력 이력\n", C_CYAN, C_RESET);
    printf("  %s완성 <접두사>%s 키워드 자동완성\n", C_CYAN, C_RESET);
    printf("  %s종료%s       REPL 종료\n\n", C_CYAN, C_RESET);
}

constexpr char kCompleteWord[] = "완성";

// End of input ends the REPL. Typed at a terminal (Ctrl+D) it left the
// cursor after the prompt, where the shell's own prompt would then land.
int end_of_input(FILE* in) {
    if (isatty(fileno(in))) {
        printf("\n");
        fflush(stdout);
    }
    return 0;
}

}  // namespace

bool repl_read_line(FILE* in, std::string& line) {
    line.clear();
    int c = getc(in);
    if (c == EOF) return false;
    // The whole line is taken, however long: a long line of source split into
    // several would run as pieces that were never written.
    for (; c != EOF && c != '\n'; c = getc(in)) line += static_cast<char>(c);
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return true;
}

int repl_main(FILE* in) {
    print_banner();
    std::string line;
    for (;;) {
        printf("%s반텔>%s ", C_GREEN, C_RESET);
        fflush(stdout);
        if (!repl_read_line(in, line)) return end_of_input(in);
        if (line.empty()) continue;
        hist_add(line.c_str());
        if (is_one_of(line, {"종료", "q", "exit"})) return 0;
        if (is_one_of(line, {"도움", "help", "?"})) {
            print_help();
        } else if (is_one_of(line, {"스택", "stack"})) {
            repl_stack_show();
        } else if (is_one_of(line, {"히스토리", "history"})) {
            repl_history_show();
        } else if (line.compare(0, sizeof kCompleteWord - 1, kCompleteWord) == 0) {
            repl_complete_show(line.c_str() + sizeof kCompleteWord - 1);
        } else if (line == "rpn") {
            if (!rpn_mode(in)) return end_of_input(in);
        } else {
            repl_run_source(line.c_str());
        }
        fflush(stdout);
    }
}

int launch_repl() { return repl_main(stdin); }
