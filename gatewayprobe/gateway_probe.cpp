#include "gateway_probe.h"

#include <cstdio>
#include <utility>

namespace gatewayprobe {

namespace {

const Answer kNo{"N", 0};
const Answer kNoFailed{"N", 1};

// Reads the four numbers of a dotted quad; false unless all four are there.
bool read_quad(const char* text, uint32_t octets[4])
{
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
        return false;
    octets[0] = static_cast<uint32_t>(a) & 0xff;
    octets[1] = static_cast<uint32_t>(b) & 0xff;
    octets[2] = static_cast<uint32_t>(c) & 0xff;
    octets[3] = static_cast<uint32_t>(d) & 0xff;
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

GatewayProbe::GatewayProbe(NetworkTables& tables, std::string record_path)
    : tables_(tables), record_path_(std::move(record_path))
{
}

Answer GatewayProbe::run(const std::vector<std::string>& args)
{
    if (args.empty())
        return kNoFailed;
    const std::string& command = args.front();
    const size_t operands = args.size() - 1;
    if (command == "g")
        return operands == 3 ? find_gateway(args[1], args[2], args[3]) : kNoFailed;
    if (operands != 0)
        return kNoFailed;
    if (command == "s")
        return record_static_gateways();
    if (command == "r")
        return read_record();
    return kNoFailed;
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

    // The record is opened only once there is something to write, so that a
    // run finding nothing leaves the previous record alone.
    FILE* record = nullptr;
    bool written = false;
    for (const Adapter& adapter : adapters) {
        if (!is_ethernet(adapter) || adapter.dhcp_enabled != 0)
            continue;
        for (const std::string& gateway : adapter.gateways) {
            if (!usable(gateway))
                continue;
            if (!record) {
                record = std::fopen(record_path_.c_str(), "w+");
                if (!record)
                    return kNo;
            }
            if (written)
                std::fputs("|", record);
            std::fprintf(record, "%d,%s", static_cast<int>(adapter.combo_index), gateway.c_str());
            written = true;
        }
    }
    if (!record)
        return kNo;
    const bool failed = std::ferror(record) != 0;
    if (std::fclose(record) != 0 || failed) {
        // A cut record must not be handed back later as if it were whole.
        std::remove(record_path_.c_str());
        return kNo;
    }
    return {"Y", 0};
}

Answer GatewayProbe::read_record()
{
    FILE* record = std::fopen(record_path_.c_str(), "r");
    if (!record)
        return kNoFailed;
    char buffer[2048] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer, record);
    std::fclose(record);
    if (read == 0) {
        std::remove(record_path_.c_str());
        return kNoFailed;
    }
    buffer[read < sizeof buffer ? read : sizeof buffer - 1] = '\0';
    const std::string text(buffer);
    if (text.empty())
        return kNoFailed;
    std::remove(record_path_.c_str());
    return {text, 0};
}

}  // namespace gatewayprobe
