#include "gatewayprobe/gateway_probe.h"

#ifdef _WIN32
#include "gatewayprobe/ip_helper_tables.h"
using SystemTables = gatewayprobe::IpHelperTables;
#else
#include <csignal>

#include "gatewayprobe/netlink_tables.h"
using SystemTables = gatewayprobe::NetlinkTables;
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifndef _WIN32
volatile std::sig_atomic_t quit_signal = 0;

void note_quit_signal(int signal_number)
{
    quit_signal = signal_number;
}

// A quit signal does not end the program at once: it makes a print that
// waits for its reader fail, and any later print too, so that a record
// set aside goes back for the next "r". The signal then ends the program.
void defer_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_quit_signal;  // no SA_RESTART: a waiting write returns
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

void end_by_quit_signal()
{
    if (quit_signal == 0)
        return;
    std::signal(quit_signal, SIG_DFL);
    std::raise(quit_signal);
}
#endif

bool print_to_stdout(const std::string& text)
{
#ifndef _WIN32
    if (quit_signal != 0)
        return false;
#endif
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // A reader that went away must fail the print, not end the program while
    // the record is set aside.
    std::signal(SIGPIPE, SIG_IGN);
    defer_quit_signals();
#endif
    SystemTables tables;
    gatewayprobe::GatewayProbe probe(tables, "static_gws.mem", print_to_stdout);
    const int status = probe.run(std::vector<std::string>(argv + 1, argv + argc)).exit_status;
#ifndef _WIN32
    end_by_quit_signal();
#endif
    return status;
}
