#include "gateway_probe.h"

#ifdef _WIN32
#include "ip_helper_tables.h"
using SystemTables = gatewayprobe::IpHelperTables;
#else
#include "netlink_tables.h"
using SystemTables = gatewayprobe::NetlinkTables;
#endif

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    SystemTables tables;
    gatewayprobe::GatewayProbe probe(tables, "static_gws.mem");
    const gatewayprobe::Answer answer = probe.run(std::vector<std::string>(argv + 1, argv + argc));
    std::fwrite(answer.text.data(), 1, answer.text.size(), stdout);
    std::fflush(stdout);
    return answer.exit_status;
}
