#include "gatewayprobe/gateway_probe.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "gatewayprobe/record_file.h"

namespace gatewayprobe {

namespace {

const Answer kNo{"N", 0};
const Answer kNoFailed{"N", 1};

// The blanks that "%d" skips (isspace in the C locale).
bool is_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// One "%d" conversion at `p`: blanks, an optional sign, at least one digit.
// A value beyond int is held at INT_MAX or INT_MIN, as the Windows runtime
// does; glibc would wrap some of them instead.
bool read_number(const char*& p, uint32_t& octet)
{
    while (is_blank(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!is_digit(*p))
        return false;
    const int64_t limit = negative ? -int64_t{INT_MIN} : int64_t{INT_MAX};
    int64_t value = 0;
    for (; is_digit(*p); ++p)
        value = std::min(limit, value * 10 + (*p - '0'));
    octet = static_cast<uint32_t>(negative ? -value : value) & 0xff;
    return true;
}

// Reads the four numbers of a dotted quad as "%d.%d.%d.%d" does, keeping the
// low 8 bits of each; false unless all four are there.
bool read_quad(const char* text, uint32_t octets[4])
{
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.')
            return false;
        if (!read_number(p, octets[i]))
            return false;
    }
    return true;
}

// "0.0.0.0" and "" are how the system says that an entry holds nothing.
bool usable(const std::string& text)
{
    return !text.empty() && text != "0.0.0.0";
}

bool is_ethernet(const Adapter& adapter)
{
    return adapter.type == kAdapterTypeEthernet;
}

std::string format_net_address(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address & 0xff),
                  static_cast<int>((address >> 8) & 0xff), static_cast<int>((address >> 16) & 0xff),
                  static_cast<int>(address >> 24));
    return text;
}

bool on_subnet(const Adapter& adapter, uint32_t destination)
{
    for (const AddressEntry& entry : adapter.addresses) {
        if (!usable(entry.address))
            continue;
        const uint32_t mask = parse_ipv4_net(entry.mask.c_str());
        if ((destination & mask) == (parse_ipv4_net(entry.address.c_str()) & mask))
            return true;
    }
    return false;
}

// The usable gateway sharing the most leading bits with the destination;
// without one, the adapter's first gateway entry as it stands.
std::string closest_gateway(const Adapter& adapter, uint32_t destination_host)
{
    const std::string* best = nullptr;
    uint32_t best_distance = 0;
    for (const std::string& gateway : adapter.gateways) {
        if (!usable(gateway))
            continue;
        const uint32_t distance = parse_ipv4_host(gateway.c_str()) ^ destination_host;
        if (!best || distance < best_distance) {
            best = &gateway;
            best_distance = distance;
        }
    }
    if (best)
        return *best;
    return adapter.gateways.empty() ? std::string() : adapter.gateways.front();
}

Answer answer_text(const std::string& text)
{
    return text.empty() ? kNo : Answer{text, 0};
}

Answer adapter_list_failure(ListStatus status)
{
    return status == ListStatus::NoMemory ? kNoFailed : kNo;
}

}  // namespace

uint32_t parse_ipv4_net(const char* text)
{
    uint32_t o[4];
    if (!read_quad(text, o))
        return 0;
    return o[0] | (o[1] << 8) | (o[2] << 16) | (o[3] << 24);
}

uint32_t parse_ipv4_host(const char* text)
{
    uint32_t o[4];
    if (!read_quad(text, o))
        return 0;
    return (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
}

GatewayProbe::GatewayProbe(NetworkTables& tables, std::string record_path, PrintAnswer print)
    : tables_(tables), record_path_(std::move(record_path)), print_(std::move(print))
{
}

Answer GatewayProbe::run(const std::vector<std::string>& args)
{
    if (args.empty())
        return printed(kNoFailed);
    const std::string& command = args.front();
    const size_t operands = args.size() - 1;
    if (command == "g")
        return printed(operands == 3 ? find_gateway(args[1], args[2], args[3]) : kNoFailed);
    if (operands != 0)
        return printed(kNoFailed);
    if (command == "s")
        return printed(record_static_gateways());
    if (command == "r")
        return hand_back_record();
    return printed(kNoFailed);
}

Answer GatewayProbe::printed(Answer answer)
{
    if (!print_(answer.text))
        answer.exit_status = 1;
    return answer;
}

// Picks among the default routes whose next hop lies outside the network.
// A chosen metric of 0 counts as no choice yet, so a later eligible route
// replaces it whatever its own metric. When the table has no default route
// or every next hop lies inside the network, the lookup fails and the
// caller turns to the adapters.
bool GatewayProbe::route_lookup(uint32_t network, uint32_t mask, std::string& next_hop)
{
    std::vector<Route> routes;
    if (tables_.list_routes(routes) != ListStatus::Ok)
        return false;
    const Route* choice = nullptr;
    for (const Route& route : routes) {
        if (route.destination != 0 || (route.next_hop & mask) == network)
            continue;
        if (!choice || choice->metric1 == 0 || route.metric1 < choice->metric1)
            choice = &route;
    }
    if (!choice)
        return false;
    next_hop = format_net_address(choice->next_hop);
    return true;
}

Answer GatewayProbe::find_gateway(const std::string& destination, const std::string& address,
                                  const std::string& netmask)
{
    const uint32_t mask = parse_ipv4_net(netmask.c_str());
    const uint32_t network = parse_ipv4_net(address.c_str()) & mask;
    std::string next_hop;
    if (route_lookup(network, mask, next_hop))
        return {next_hop, 0};

    std::vector<Adapter> adapters;
    const ListStatus status = tables_.list_adapters(adapters);
    if (status != ListStatus::Ok)
        return adapter_list_failure(status);

    const uint32_t destination_net = parse_ipv4_net(destination.c_str());
    for (const Adapter& adapter : adapters) {
        if (is_ethernet(adapter) && on_subnet(adapter, destination_net))
            return answer_text(closest_gateway(adapter, parse_ipv4_host(destination.c_str())));
    }

    // The table is read once more: it may have changed while the adapters were listed.
    if (route_lookup(network, mask, next_hop))
        return {next_hop, 0};

    for (const Adapter& adapter : adapters) {
        if (!is_ethernet(adapter))
            continue;
        for (const std::string& gateway : adapter.gateways) {
            if (usable(gateway))
                return {gateway, 0};
        }
    }
    return kNo;
}

Answer GatewayProbe::record_static_gateways()
{
    std::vector<Adapter> adapters;
    const ListStatus status = tables_.list_adapters(adapters);
    if (status != ListStatus::Ok)
        return adapter_list_failure(status);

    // Whole entries only, and no more than "r" hands back: a record cut
    // inside an entry would name a gateway that no adapter has.
    std::string text;
    bool full = false;
    for (const Adapter& adapter : adapters) {
        if (!is_ethernet(adapter) || adapter.dhcp_enabled != 0)
            continue;
        for (const std::string& gateway : adapter.gateways) {
            if (full || !usable(gateway))
                continue;
            // The gateway as "%s" prints it: up to its first NUL.
            const std::string entry =
                std::to_string(static_cast<int>(adapter.combo_index)) + "," + gateway.c_str();
            const std::string separator = text.empty() ? "" : "|";
            full = text.size() + separator.size() + entry.size() > kMaxRecordLength;
            if (!full)
                text += separator + entry;
        }
    }

    // The record is written only once there is something to write, so that a
    // run finding nothing leaves the previous record alone.
    if (text.empty())
        return kNo;
    return write_record(record_path_, text) ? Answer{"Y", 0} : kNo;
}

// The record goes aside before it is printed and is removed after: no later
// "r" finds it again, even when the removal fails. A print that fails puts
// it back for the next "r".
Answer GatewayProbe::hand_back_record()
{
    if (!is_record_file(record_path_))
        return printed(kNoFailed);
    const std::string taken = record_path_ + ".taken";
    // A record still set aside was left by a run that stopped while handing
    // it back: it has been printed or is lost to its reader, and the move
    // replaces it. Removing it first instead could remove the record of a
    // run that has just set it aside; against such a run this move fails,
    // the record being gone.
    if (!rename_replacing(record_path_, taken))
        return printed(kNoFailed);

    FILE* record = open_record(taken);
    if (!record) {
        rename_without_replacing(taken, record_path_);
        return printed(kNoFailed);
    }
    char buffer[kMaxRecordLength + 1] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer, record);
    std::fclose(record);
    if (read == 0) {
        std::remove(taken.c_str());
        return printed(kNoFailed);
    }
    buffer[std::min(read, kMaxRecordLength)] = '\0';
    const std::string text(buffer);
    if (text.empty()) {
        rename_without_replacing(taken, record_path_);
        return printed(kNoFailed);
    }
    if (!print_(text)) {
        rename_without_replacing(taken, record_path_);
        return {text, 1};
    }
    std::remove(taken.c_str());
    return {text, 0};
}

}  // namespace gatewayprobe
