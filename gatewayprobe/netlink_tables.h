#pragma once

#include "gatewayprobe/network_tables.h"

namespace gatewayprobe {

// Linux backend: reads interfaces, addresses, the main routing table and
// next-hop objects over rtnetlink, and gives them the shape the Windows IP
// helper gives its tables. Every interface that is up is an adapter (its
// index is the ComboIndex); Ethernet links, veth included, have type 6.
class NetlinkTables : public NetworkTables {
public:
    ListStatus list_adapters(std::vector<Adapter>& adapters) override;
    ListStatus list_routes(std::vector<Route>& routes) override;
};

}  // namespace gatewayprobe
