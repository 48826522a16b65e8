// Times two commands side by side: each run starts command A, then command B
// (alternating, so that both see the same machine), and measures from just
// before the process is spawned either to its exit or, with --shown, to the
// moment the preloaded startup_probe library reports the first window painted.
//
//   spawn_bench --figure TEXT [--baseline TEXT] [--runs N] [--warmup N] [--goal RATIO]
//               [--shown PROBE_SO] -- COMMAND_A... -- COMMAND_B...
//
// Prints min and median of each, and a result row: median A against median B.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_report.h"

extern char** environ;

namespace {

// An empty probe means timing up to the exit; a set one means timing up to the first painted
// window. a and b hold pointers into main's argv, so nothing here owns or frees them.
struct Options {
    std::string figure;
    int runs = 20;
    int warmup = 2;
    double goal = 0;       // 0: no goal
    std::string baseline;  // what command B is, for the table
    std::string probe;
    std::vector<char*> a, b;
};

// Reads the same clock that startup_probe stamps its report with, so a start taken here can be
// subtracted from a time stamped in the child.
int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One run of cmd; returns milliseconds, or a negative value on failure.
double time_once(const Options& o, std::vector<char*> cmd)
{
    // cmd is a by-value copy, so the null that ends the argument array does not reach the list in
    // Options, which is used again on the next run.
    cmd.push_back(nullptr);
    std::vector<std::string> env_text;
    // Leaves out the two variables set below: otherwise they could appear twice, or a run without
    // --shown would inherit a preload. 11 and 22 are the prefix lengths including the '='.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) && std::strncmp(*e, "HALVEX_BENCH_SHOWN_FD=", 22))
            env_text.emplace_back(*e);
    int pipe_fd[2] = {-1, -1};
    // The pipe is made without close-on-exec, so the child inherits the write end under the very
    // number that the variable passes on.
    if (!o.probe.empty()) {
        if (pipe(pipe_fd))
            return -1;
        env_text.push_back("LD_PRELOAD=" + o.probe);
        env_text.push_back("HALVEX_BENCH_SHOWN_FD=" + std::to_string(pipe_fd[1]));
    }
    // The pointers are collected once env_text has its final size; a later push_back could move
    // the strings and leave them dangling.
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (pipe_fd[0] >= 0)
        posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);

    pid_t pid;
    const int64_t start = now_ns();
    const int rc = posix_spawnp(&pid, cmd[0], &actions, nullptr, cmd.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, the pipe reaches end of file once the child side has closed
    // it too. A program that exits without reporting then wakes poll early and read returns 0,
    // instead of the full 30 s passing.
    if (pipe_fd[1] >= 0)
        close(pipe_fd[1]);
    if (rc != 0) {
        std::fprintf(stderr, "spawn_bench: cannot start %s: %s\n", cmd[0], std::strerror(rc));
        if (pipe_fd[0] >= 0)
            close(pipe_fd[0]);
        return -1;
    }

    // Zero stands for "no end time" and is turned into a failure after the child has been reaped.
    int64_t end = 0;
    if (pipe_fd[0] >= 0) {
        pollfd p{pipe_fd[0], POLLIN, 0};
        int64_t shown = 0;
        if (poll(&p, 1, 30000) == 1 && read(pipe_fd[0], &shown, sizeof shown) == sizeof shown)
            end = shown;
        close(pipe_fd[0]);
        if (!end) {
            std::fprintf(stderr, "spawn_bench: %s showed no window within 30 s\n", cmd[0]);
            // Without the kill, the waitpid below could block on a program that keeps running.
            kill(pid, SIGKILL);
        }
    }
    // Waits in both modes, so that this child is gone before the next command is timed. An
    // interrupted wait is simply repeated.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    if (pipe_fd[0] < 0)
        end = now_ns();
    if (!end || !WIFEXITED(status)) {
        std::fprintf(stderr, "spawn_bench: %s ended abnormally (status %d)\n", cmd[0], status);
        return -1;
    }
    return (end - start) / 1e6;
}

std::string joined(const std::vector<char*>& cmd)
{
    std::string s;
    for (char* c : cmd)
        s += (s.empty() ? "" : " ") + std::string(c);
    return s;
}

bool parse(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--"); ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--figure")
            o.figure = argv[++i];
        else if (arg == "--baseline")
            o.baseline = argv[++i];
        else if (arg == "--runs")
            o.runs = std::atoi(argv[++i]);
        else if (arg == "--warmup")
            o.warmup = std::atoi(argv[++i]);
        else if (arg == "--goal")
            o.goal = std::atof(argv[++i]);
        else if (arg == "--shown")
            o.probe = argv[++i];
        else
            return false;
    }
    // The first "--" after A's words switches to B, and later ones become arguments of B: "-- x 1
    // -- y -- 2" gives A = x 1 and B = y -- 2. Without a separator both lists stay empty and the
    // check below fails.
    std::vector<char*>* target = &o.a;
    for (++i; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--") && target == &o.a)
            target = &o.b;
        else
            target->push_back(argv[i]);
    }
    // Requiring runs > 0 leaves at least one sample for the medians; text that atoi cannot read as
    // a number gives 0 and is refused here.
    return !o.figure.empty() && o.runs > 0 && !o.a.empty() && !o.b.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: spawn_bench --figure TEXT [--baseline TEXT] [--runs N] [--warmup N] [--goal RATIO] "
            "[--shown PROBE_SO] -- COMMAND_A... -- COMMAND_B...\n");
        return 2;
    }
    std::vector<double> a, b;
    for (int run = 0; run < o.warmup + o.runs; ++run) {
        const double ta = time_once(o, o.a);
        const double tb = time_once(o, o.b);
        if (ta < 0 || tb < 0)
            return 1;
        // With the defaults there are 22 rounds: rounds 0 and 1 are timed but dropped, which
        // leaves 20 samples per command. A failure during warmup still ends the program.
        if (run >= o.warmup) {
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    const double ma = bench::median(a), mb = bench::median(b);
    std::printf("%s: %s: min %.2f ms, median %.2f ms; %s: min %.2f ms, median %.2f ms (%d runs each)\n",
                o.figure.c_str(), joined(o.a).c_str(), bench::minimum(a), ma, joined(o.b).c_str(),
                bench::minimum(b), mb, o.runs);
    // The ratio is A over B, so below 1 means A is faster: 80 ms against 100 ms gives 0.80, which
    // meets a goal of 0.90.
    bench::row(o.figure, bench::format("%.2f ms", ma) + bench::format(" (min %.2f)", bench::minimum(a)),
               bench::format("%.2f ms", mb) + " " + o.baseline, bench::format("%.2f", ma / mb),
               o.goal > 0 ? bench::format("<= %.2f", o.goal) : "-",
               o.goal > 0 ? bench::mark(ma / mb <= o.goal) : "-");
    return 0;
}
