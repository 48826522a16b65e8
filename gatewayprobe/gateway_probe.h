#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gatewayprobe/network_tables.h"

namespace gatewayprobe {

// The longest record that "r" hands back; "s" writes no more.
constexpr size_t kMaxRecordLength = 2047;

// Both conversions read four numbers the way "%d.%d.%d.%d" does and keep
// the low 8 bits of each; a number beyond the range of int counts as
// INT_MAX or INT_MIN, so that every build reads the same text the same way.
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

// Writes an answer where the caller reads it; false unless all of it got there.
using PrintAnswer = std::function<bool(const std::string& text)>;

// The commands of the tool: "g" finds the gateway towards a destination
// outside a network, "s" records the gateways of the Ethernet adapters
// configured by hand, "r" hands that record back once.
class GatewayProbe {
public:
    GatewayProbe(NetworkTables& tables, std::string record_path, PrintAnswer print);

    // args: the command line after the program name. Prints the answer and
    // returns it; an answer that cannot be printed ends with exit status 1.
    Answer run(const std::vector<std::string>& args);

private:
    bool route_lookup(uint32_t network, uint32_t mask, std::string& next_hop);
    Answer find_gateway(const std::string& destination, const std::string& address,
                        const std::string& netmask);
    Answer answer(const std::vector<std::string>& args);
    Answer record_static_gateways();
    Answer hand_back_record();
    Answer printed(Answer answer);

    NetworkTables& tables_;
    std::string record_path_;
    PrintAnswer print_;
};

}  // namespace gatewayprobe
