// Keyword completion of the REPL: prefix matches over the fixed keyword list.
#include <cstdio>
#include <cstring>

#include "toolchain/repl.h"

const char* const repl_kw[REPL_KW_COUNT + 1] = {
    "변수",     "함수",       "만약",     "아니면",  "혹시",    "동안",         "반환",       "탈출",
    "계속",     "출력값",     "입력",     "글자수",  "글자",    "부분",         "포함",       "문자열변환",
    "숫자변환", "길이",       "추가",     "설정",    "정렬",    "뒤집기",       "거듭제곱",   "루트",
    "사인",     "로그",       "무작위",   "절댓값",  "반올림",  "최소",         "최대",       "셀생성",
    "셀연결",   "셀읽기",     "맵생성",   "맵넣어",  "맵꺼내",  "가져오기",     "구조체",     "반복",
    "선택",     "TCP대기",    "TCP수락",  "TCP읽기", "TCP쓰기", "TCP닫기",      "버퍼생성",   "버퍼쓰기",
    "버퍼읽기", "SHA256",     "참",       "거짓",    "모름",    "버퍼파일쓰기", "버퍼SHA256", "파일소켓범위전송",
    "찾기",     "시작하는가", "끝나는가", "대문자",  "소문자",  "분리",         "합치기",     "치환",
    "",
};

std::vector<const char*> repl_complete(const char* prefix) {
    std::vector<const char*> out;
    const size_t n = strlen(prefix);
    for (int i = 0; repl_kw[i][0] != '\0'; ++i)
        if (strncmp(repl_kw[i], prefix, n) == 0) out.push_back(repl_kw[i]);
    return out;
}

void repl_complete_show(const char* rest) {
    // "완성 TCP" and "완성TCP" both complete "TCP": one blank after the word
    // is a separator, anything else already belongs to the prefix.
    const char* prefix = rest[0] == ' ' ? rest + 1 : rest;
    std::vector<const char*> hits = repl_complete(prefix);
    if (hits.empty()) {
        printf("  %s일치 없음%s\n", C_DIM, C_RESET);
        return;
    }
    printf("\n");
    for (const char* kw : hits) printf("  %s%s%s\n", C_CYAN, kw, C_RESET);
}
