#pragma once

// Gives the fuzzing process a home of its own before any code under test runs,
// so that the per-user key file, settings and record files land in a temporary
// folder that is removed at exit, never in the real user's.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace private_home_detail {

inline std::string& path()
{
    static std::string p;
    return p;
}

inline int remove_entry(const char* name, const struct stat*, int, struct FTW*)
{
    return ::remove(name);
}

inline void remove_all()
{
    if (!path().empty())
        nftw(path().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace private_home_detail

// The folder; HOME and XDG_CONFIG_HOME point into it from the first call on.
inline const std::string& private_home()
{
    std::string& home = private_home_detail::path();
    if (home.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvex-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        std::atexit(private_home_detail::remove_all);
    }
    return home;
}
