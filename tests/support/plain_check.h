#pragma once

// The checks of the test programs that run without QtTest (those cross-built
// for Windows and run under Wine, and the socket test built for both): each
// check prints a line, and the exit status says whether all of them passed.

#include <cstdio>

namespace plain_check {

inline int failures = 0;

inline void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++failures;
}

// The count of failures printed; 0 when all passed, else 1.
inline int exit_status()
{
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace plain_check
