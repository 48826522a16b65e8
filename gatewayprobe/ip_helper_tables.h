#pragma once

#ifdef _WIN32

#include "gatewayprobe/network_tables.h"

namespace gatewayprobe {

// Windows backend: the adapter list and the IPv4 forwarding table of the IP helper.
class IpHelperTables : public NetworkTables {
public:
    ListStatus list_adapters(std::vector<Adapter>& adapters) override;
    ListStatus list_routes(std::vector<Route>& routes) override;
};

}  // namespace gatewayprobe

#endif
