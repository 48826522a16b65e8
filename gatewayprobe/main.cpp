#include "gateway_probe.h"

#ifdef _WIN32
#include "ip_helper_tables.h"
using SystemTables = gatewayprobe::IpHelperTables;
#else
#include "netlink_tables.h"
#include <csignal>
using SystemTables = gatewayprobe::NetlinkTables;
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool print_to_stdout(const std::string& text)
{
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
#endif
    SystemTables tables;
    gatewayprobe::GatewayProbe probe(tables, "static_gws.mem", print_to_stdout);
    return probe.run(std::vector<std::string>(argv + 1, argv + argc)).exit_status;
}
