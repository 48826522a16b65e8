#pragma once

#include "network_tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gatewayprobe {

// Dotted quad to the route table's layout (first octet in the low byte);
// 0 when the text does not hold four numbers.
uint32_t parse_ipv4_net(const char* text);
// Dotted quad to its numeric value (first octet most significant); 0 when
// the text does not hold four numbers.
uint32_t parse_ipv4_host(const char* text);

struct Answer {
    std::string text;  // printed as it is, with no line end
    int exit_status = 0;
};

// The commands of the tool: "g" finds the gateway towards a destination
// outside a network, "s" records the gateways of the Ethernet adapters
// configured by hand, "r" hands that record back once.
class GatewayProbe {
public:
    GatewayProbe(NetworkTables& tables, std::string record_path);

    // args: the command line after the program name.
    Answer run(const std::vector<std::string>& args);

private:
    bool route_lookup(uint32_t network, uint32_t mask, std::string& next_hop);
    Answer find_gateway(const std::string& destination, const std::string& address,
                        const std::string& netmask);
    Answer record_static_gateways();
    Answer read_record();

    NetworkTables& tables_;
    std::string record_path_;
};

}  // namespace gatewayprobe
