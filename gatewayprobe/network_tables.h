#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gatewayprobe {

// Adapter type of an Ethernet adapter; the probe looks at no other kind.
constexpr uint32_t kAdapterTypeEthernet = 6;

struct AddressEntry {
    std::string address;  // dotted quad as the system gives it
    std::string mask;
};

struct Adapter {
    uint32_t combo_index = 0;
    uint32_t type = 0;
    uint32_t dhcp_enabled = 0;  // 0: configured by hand
    std::vector<AddressEntry> addresses;
    std::vector<std::string> gateways;  // dotted quads
};

// Addresses keep the route table's layout: first octet in the lowest byte.
struct Route {
    uint32_t destination = 0;
    uint32_t next_hop = 0;
    uint32_t metric1 = 0;
};

enum class ListStatus {
    Ok,
    Failed,
    NoMemory
};

// The two questions the probe asks the operating system. Each list comes in
// the system's own order and either arrives whole or fails whole.
class NetworkTables {
public:
    virtual ~NetworkTables() = default;
    virtual ListStatus list_adapters(std::vector<Adapter>& adapters) = 0;
    virtual ListStatus list_routes(std::vector<Route>& routes) = 0;
};

}  // namespace gatewayprobe
