/*
 * Compares two strings in step, dropping separators and folding ASCII capitals before each pair,
 * so "Back_Space" equals "backspace".
 */
#include "base/keyword.h"

int StrCaseCmp(const char* s1, const char* s2) {
    bool empty1 = !s1 || !*s1;
    bool empty2 = !s2 || !*s2;
    if (empty1 && empty2) return 0;
    // The result is 1 whichever side is empty, so it tells difference here, not order.
    if (empty1 || empty2) return 1;
    auto skip = [](const char*& s) {
        while (*s == '_' || *s == ' ' || *s == '\t')
            s++;
    };
    auto fold = [](char ch) -> signed char {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return static_cast<signed char>(ch);
    };
    for (;;) {
        skip(s1);
        skip(s2);
        signed char c1 = fold(*s1);
        signed char c2 = fold(*s2);
        if (c1 != c2) return c1 - c2;
        if (c1 == 0) return 0;
        s1++;
        s2++;
    }
}
