#include "gatewayprobe/netlink_tables.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace gatewayprobe {

namespace {

// Adapter types as the Windows adapter list numbers them.
constexpr uint32_t kAdapterTypeOther = 1;
constexpr uint32_t kAdapterTypeLoopback = 24;

// Bounds the wait for the kernel and the number of reads of one dump.
constexpr int kReceiveTimeoutSeconds = 5;
constexpr int kMaxReceives = 1 << 16;

using MessageHandler = std::function<void(const nlmsghdr&)>;

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Sends the dump request `type` and hands each reply of `entry_type` to the handler.
// False when the request fails, the kernel reports an error, or the table
// changed while it was being read.
template <typename Header>
bool dump(uint16_t type, uint16_t entry_type, const Header& header, const MessageHandler& handle)
{
    NetlinkSocket sock;
    if (sock.fd() < 0)
        return false;
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    if (setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return false;

    struct {
        nlmsghdr message;
        Header header;
    } request{};
    request.message.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.message.nlmsg_type = type;
    request.message.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.message.nlmsg_seq = 1;
    request.header = header;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(sock.fd(), &request, request.message.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[64 * 1024];
    for (int receives = 0; receives < kMaxReceives; ++receives) {
        iovec data{buffer, sizeof buffer};
        msghdr reply{};
        reply.msg_iov = &data;
        reply.msg_iovlen = 1;
        ssize_t length = recvmsg(sock.fd(), &reply, 0);
        if (length <= 0 || (reply.msg_flags & MSG_TRUNC))
            return false;
        for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, length); m = NLMSG_NEXT(m, length)) {
            if (m->nlmsg_seq != 1)
                continue;
            if (m->nlmsg_flags & NLM_F_DUMP_INTR)
                return false;
            if (m->nlmsg_type == NLMSG_DONE)
                return true;
            if (m->nlmsg_type == NLMSG_ERROR)
                return false;
            if (m->nlmsg_type == entry_type && m->nlmsg_len >= NLMSG_LENGTH(sizeof(Header)))
                handle(*m);
        }
    }
    return false;
}

// Calls visit(type, payload, length) for each attribute following the fixed header.
template <typename Header, typename Visitor>
void for_each_attribute(const nlmsghdr& message, Visitor visit)
{
    const auto* header = static_cast<const Header*>(NLMSG_DATA(&message));
    int length = static_cast<int>(message.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(Header)));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) +
                                                   NLMSG_ALIGN(sizeof(Header)));
         RTA_OK(a, length); a = RTA_NEXT(a, length))
        visit(a->rta_type, RTA_DATA(a), RTA_PAYLOAD(a));
}

uint32_t read_u32(const void* data)
{
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// An IPv4 address from the wire, in the route table's layout.
uint32_t read_net_address(const void* data)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

std::string dotted(const void* address_bytes)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address_bytes, text, sizeof text);
    return text;
}

// An address in the route table's layout as a dotted quad.
std::string dotted_net(uint32_t address)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(address), static_cast<unsigned char>(address >> 8),
        static_cast<unsigned char>(address >> 16), static_cast<unsigned char>(address >> 24)};
    return dotted(bytes);
}

// The netmask of a prefix length, in the route table's layout.
uint32_t net_mask(unsigned prefix_length)
{
    const uint32_t host_order = prefix_length == 0 ? 0 : ~uint32_t{0} << (32 - prefix_length);
    const uint32_t wire = htonl(host_order);
    return read_net_address(&wire);
}

uint32_t adapter_type(unsigned short link_type)
{
    switch (link_type) {
    case ARPHRD_ETHER:
        return kAdapterTypeEthernet;
    case ARPHRD_LOOPBACK:
        return kAdapterTypeLoopback;
    default:
        return kAdapterTypeOther;
    }
}

// One interface address, as the kernel lists it.
struct KernelAddress {
    int interface_index = 0;
    AddressEntry entry;
    uint32_t local = 0;  // route table layout
    unsigned prefix_length = 0;
    bool leased = false;  // carries a lifetime, as a DHCP client leaves it
    // The kernel takes a route's source from a primary address of scope
    // link or wider: not a secondary one, not one of host scope.
    bool source_candidate = false;
};

bool list_addresses(std::vector<KernelAddress>& addresses)
{
    ifaddrmsg header{};
    header.ifa_family = AF_INET;
    return dump(RTM_GETADDR, RTM_NEWADDR, header, [&addresses](const nlmsghdr& message) {
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
        if (info->ifa_family != AF_INET)
            return;
        uint32_t flags = info->ifa_flags;
        bool has_local = false, has_peer = false;
        unsigned char local[4] = {}, peer[4] = {};
        for_each_attribute<ifaddrmsg>(message, [&](unsigned short type, const void* data, size_t length) {
            if (type == IFA_FLAGS && length >= 4)
                flags = read_u32(data);
            else if (type == IFA_LOCAL && length >= 4) {
                std::memcpy(local, data, 4);
                has_local = true;
            } else if (type == IFA_ADDRESS && length >= 4) {
                std::memcpy(peer, data, 4);
                has_peer = true;
            }
        });
        if (!has_local && !has_peer)
            return;
        KernelAddress address;
        address.interface_index = static_cast<int>(info->ifa_index);
        const unsigned char* bytes = has_local ? local : peer;
        address.entry = {dotted(bytes), dotted_net(net_mask(info->ifa_prefixlen))};
        address.local = read_net_address(bytes);
        address.prefix_length = info->ifa_prefixlen;
        address.leased = !(flags & IFA_F_PERMANENT);
        address.source_candidate = !(flags & IFA_F_SECONDARY) && info->ifa_scope < RT_SCOPE_HOST;
        addresses.push_back(address);
    });
}

// One way out of a route: a link and, unless the destination is on that
// link, a gateway (route table layout).
struct Path {
    int interface_index = 0;
    bool has_gateway = false;
    uint32_t gateway = 0;
};

// A next-hop object: one path, or a group of other objects.
struct NextHopObject {
    Path path;
    bool usable = false;
    std::vector<uint32_t> group;
};

bool list_next_hop_objects(std::map<uint32_t, NextHopObject>& objects)
{
    nhmsg header{};
    header.nh_family = AF_UNSPEC;
    return dump(RTM_GETNEXTHOP, RTM_NEWNEXTHOP, header, [&objects](const nlmsghdr& message) {
        const auto* info = static_cast<const nhmsg*>(NLMSG_DATA(&message));
        uint32_t id = 0;
        NextHopObject object;
        object.usable = !(info->nh_flags & RTNH_F_DEAD);
        bool blackhole = false;
        for_each_attribute<nhmsg>(message, [&](unsigned short type, const void* data, size_t length) {
            if (type == NHA_ID && length >= 4)
                id = read_u32(data);
            else if (type == NHA_OIF && length >= 4)
                object.path.interface_index = static_cast<int>(read_u32(data));
            else if (type == NHA_GATEWAY && length == 4 && info->nh_family == AF_INET) {
                object.path.gateway = read_net_address(data);
                object.path.has_gateway = true;
            } else if (type == NHA_BLACKHOLE)
                blackhole = true;
            else if (type == NHA_GROUP) {
                const auto* member = static_cast<const nexthop_grp*>(data);
                for (size_t n = length / sizeof(nexthop_grp); n > 0; --n, ++member)
                    object.group.push_back(member->id);
            }
        });
        // A gateway of another family cannot carry IPv4 as the probe sees it.
        if (blackhole || (info->nh_family != AF_INET && object.group.empty()))
            object.usable = false;
        if (id != 0)
            objects[id] = object;
    });
}

// The usable paths of object `id`; a group gives those of its members.
void add_object_paths(const std::map<uint32_t, NextHopObject>& objects, uint32_t id, std::vector<Path>& paths)
{
    const auto object = objects.find(id);
    if (object == objects.end() || !object->second.usable)
        return;
    if (object->second.group.empty()) {
        paths.push_back(object->second.path);
        return;
    }
    for (uint32_t member : object->second.group) {
        const auto found = objects.find(member);
        if (found != objects.end() && found->second.usable && found->second.group.empty())
            paths.push_back(found->second.path);
    }
}

// A unicast route of the main table with the paths the kernel may use.
struct KernelRoute {
    uint32_t destination = 0;
    bool is_default = false;
    uint32_t priority = 0;
    uint32_t preferred_source = 0;  // 0: none given
    std::vector<Path> paths;
    uint32_t next_hop_object = 0;  // 0: none
};

bool list_kernel_routes(std::vector<KernelRoute>& routes)
{
    rtmsg header{};
    header.rtm_family = AF_INET;
    const bool routes_read = dump(RTM_GETROUTE, RTM_NEWROUTE, header, [&routes](const nlmsghdr& message) {
        const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        uint32_t table = info->rtm_table;
        KernelRoute route;
        route.is_default = info->rtm_dst_len == 0;
        Path single;
        bool has_single = false;
        // A gateway of another family (RTA_VIA) cannot carry IPv4 as the
        // probe sees it, as for next-hop objects below.
        bool single_via_other_family = false;
        for_each_attribute<rtmsg>(message, [&](unsigned short type, const void* data, size_t length) {
            if (type == RTA_TABLE && length >= 4)
                table = read_u32(data);
            else if (type == RTA_DST && length >= 4)
                route.destination = read_net_address(data);
            else if (type == RTA_PRIORITY && length >= 4)
                route.priority = read_u32(data);
            else if (type == RTA_PREFSRC && length >= 4)
                route.preferred_source = read_net_address(data);
            else if (type == RTA_NH_ID && length >= 4)
                route.next_hop_object = read_u32(data);
            else if (type == RTA_OIF && length >= 4) {
                single.interface_index = static_cast<int>(read_u32(data));
                has_single = true;
            } else if (type == RTA_GATEWAY && length >= 4) {
                single.gateway = read_net_address(data);
                single.has_gateway = has_single = true;
            } else if (type == RTA_VIA) {
                single_via_other_family = true;
            } else if (type == RTA_MULTIPATH) {
                int left = static_cast<int>(length);
                for (auto* hop = static_cast<const rtnexthop*>(data); RTNH_OK(hop, left);
                     left -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                    // A dead path is one the kernel no longer takes.
                    if (hop->rtnh_flags & RTNH_F_DEAD)
                        continue;
                    Path path;
                    path.interface_index = hop->rtnh_ifindex;
                    bool via_other_family = false;
                    int attributes = hop->rtnh_len - static_cast<int>(sizeof(rtnexthop));
                    for (auto* a = reinterpret_cast<const rtattr*>(RTNH_DATA(hop)); RTA_OK(a, attributes);
                         a = RTA_NEXT(a, attributes)) {
                        if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= 4) {
                            path.gateway = read_net_address(RTA_DATA(a));
                            path.has_gateway = true;
                        } else if (a->rta_type == RTA_VIA) {
                            via_other_family = true;
                        }
                    }
                    if (!via_other_family)
                        route.paths.push_back(path);
                }
            }
        });
        if (table != RT_TABLE_MAIN || info->rtm_type != RTN_UNICAST)
            return;
        if (has_single && !single_via_other_family && !(info->rtm_flags & RTNH_F_DEAD))
            route.paths.push_back(single);
        routes.push_back(route);
    });
    if (!routes_read)
        return false;

    // Without nexthop_compat_mode a route on a next-hop object names only
    // the object; its paths come from the object table.
    std::map<uint32_t, NextHopObject> objects;
    bool objects_read = false;
    for (KernelRoute& route : routes) {
        if (route.next_hop_object == 0 || !route.paths.empty())
            continue;
        if (!objects_read && !list_next_hop_objects(objects))
            return false;
        objects_read = true;
        add_object_paths(objects, route.next_hop_object, route.paths);
    }
    return true;
}

// The kernel's priority, lowest preferred and 0 the usual one, shifted by
// one so that the probe's rules, for which metric 0 means nothing chosen,
// keep the kernel's order. The highest two priorities share the top value.
uint32_t metric_of(uint32_t priority)
{
    return priority == UINT32_MAX ? UINT32_MAX : priority + 1;
}

// A path without a gateway leads straight onto its link; the Windows IP
// helper gives such routes the interface's own address as next hop, the
// same address the kernel takes as the source. False when the link has no
// IPv4 address to name.
bool next_hop_of(const KernelRoute& route, const Path& path, const std::vector<KernelAddress>& addresses,
                 uint32_t& next_hop)
{
    if (path.has_gateway) {
        next_hop = path.gateway;
        return true;
    }
    if (route.preferred_source != 0) {
        next_hop = route.preferred_source;
        return true;
    }
    for (const KernelAddress& address : addresses) {
        if (address.interface_index == path.interface_index && address.source_candidate) {
            next_hop = address.local;
            return true;
        }
    }
    return false;
}

bool in_subnet(uint32_t address, const KernelAddress& of)
{
    const uint32_t mask = net_mask(of.prefix_length);
    return (address & mask) == (of.local & mask);
}

// Linux keeps no per-interface DHCP switch; a lease lifetime on an address
// is what a DHCP client leaves. An adapter counts as configured by DHCP
// when the addresses that hold one of its gateways in their subnet all
// carry a lease: the gateway came with the lease. A leased alias beside a
// static address and gateway leaves the adapter static. Without such an
// address (no gateway, or one outside every subnet) all addresses decide.
uint32_t dhcp_enabled(int interface_index, const std::vector<uint32_t>& gateways,
                      const std::vector<KernelAddress>& addresses)
{
    bool any_matching = false;
    for (const KernelAddress& address : addresses) {
        if (address.interface_index != interface_index)
            continue;
        for (uint32_t gateway : gateways) {
            if (in_subnet(gateway, address)) {
                any_matching = true;
                if (!address.leased)
                    return 0;
            }
        }
    }
    if (any_matching)
        return 1;
    bool any = false;
    for (const KernelAddress& address : addresses) {
        if (address.interface_index != interface_index)
            continue;
        if (!address.leased)
            return 0;
        any = true;
    }
    return any ? 1 : 0;
}

}  // namespace

// One row per path, in the kernel's order (by priority). The kernel itself
// takes the first of equal-priority default routes unless the neighbour
// entry of its gateway looks dead, and spreads a multipath route by a hash
// of the flow; the probe, which sees no flow, takes the first row.
ListStatus NetlinkTables::list_routes(std::vector<Route>& routes)
{
    std::vector<KernelAddress> addresses;
    std::vector<KernelRoute> kernel_routes;
    if (!list_addresses(addresses) || !list_kernel_routes(kernel_routes))
        return ListStatus::Failed;
    routes.clear();
    for (const KernelRoute& kernel_route : kernel_routes) {
        for (const Path& path : kernel_route.paths) {
            Route route{kernel_route.destination, 0, metric_of(kernel_route.priority)};
            if (next_hop_of(kernel_route, path, addresses, route.next_hop))
                routes.push_back(route);
        }
    }
    return ListStatus::Ok;
}

// Every interface that is up is an adapter, carrier or not (Windows lists a
// disconnected adapter, not a disabled one); its index is the ComboIndex.
ListStatus NetlinkTables::list_adapters(std::vector<Adapter>& adapters)
{
    std::vector<Adapter> found;
    std::map<int, size_t> by_index;

    ifinfomsg link_header{};
    link_header.ifi_family = AF_UNSPEC;
    const bool links_read = dump(RTM_GETLINK, RTM_NEWLINK, link_header, [&](const nlmsghdr& message) {
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        if (!(info->ifi_flags & IFF_UP))
            return;
        Adapter adapter;
        adapter.combo_index = static_cast<uint32_t>(info->ifi_index);
        adapter.type = adapter_type(info->ifi_type);
        by_index[info->ifi_index] = found.size();
        found.push_back(adapter);
    });
    std::vector<KernelAddress> addresses;
    std::vector<KernelRoute> routes;
    if (!links_read || !list_addresses(addresses) || !list_kernel_routes(routes))
        return ListStatus::Failed;

    for (const KernelAddress& address : addresses) {
        const auto adapter = by_index.find(address.interface_index);
        if (adapter != by_index.end())
            found[adapter->second].addresses.push_back(address.entry);
    }

    // The gateways of an adapter are those of its default routes, each once
    // (several routes or paths may lead through the same one).
    std::vector<std::vector<uint32_t>> gateways(found.size());
    for (const KernelRoute& route : routes) {
        if (!route.is_default)
            continue;
        for (const Path& path : route.paths) {
            const auto adapter = by_index.find(path.interface_index);
            if (!path.has_gateway || adapter == by_index.end())
                continue;
            std::vector<uint32_t>& list = gateways[adapter->second];
            if (std::find(list.begin(), list.end(), path.gateway) == list.end())
                list.push_back(path.gateway);
        }
    }
    for (size_t i = 0; i < found.size(); ++i) {
        for (uint32_t gateway : gateways[i])
            found[i].gateways.push_back(dotted_net(gateway));
        found[i].dhcp_enabled = dhcp_enabled(static_cast<int>(found[i].combo_index), gateways[i], addresses);
    }

    adapters.swap(found);
    return ListStatus::Ok;
}

}  // namespace gatewayprobe
