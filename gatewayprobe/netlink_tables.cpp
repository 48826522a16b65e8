#include "netlink_tables.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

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
    if (sendto(sock.fd(), &request, request.message.nlmsg_len, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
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
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) + NLMSG_ALIGN(sizeof(Header)));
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

std::string prefix_mask(unsigned prefix_length)
{
    const uint32_t host_order = prefix_length == 0 ? 0 : ~uint32_t{0} << (32 - prefix_length);
    const uint32_t wire = htonl(host_order);
    return dotted(&wire);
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

// One next hop of a unicast route in the main table; a multipath route
// gives one per path.
struct KernelRoute {
    Route route;
    bool is_default = false;
    bool has_gateway = false;
    std::string gateway;
    int interface_index = 0;
};

bool list_kernel_routes(std::vector<KernelRoute>& routes)
{
    rtmsg header{};
    header.rtm_family = AF_INET;
    return dump(RTM_GETROUTE, RTM_NEWROUTE, header, [&routes](const nlmsghdr& message) {
        const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        uint32_t table = info->rtm_table;
        KernelRoute base;
        base.is_default = info->rtm_dst_len == 0;
        std::vector<KernelRoute> paths;
        for_each_attribute<rtmsg>(message, [&](unsigned short type, const void* data, size_t length) {
            if (type == RTA_TABLE && length >= 4)
                table = read_u32(data);
            else if (type == RTA_DST && length >= 4)
                base.route.destination = read_net_address(data);
            else if (type == RTA_PRIORITY && length >= 4)
                base.route.metric1 = read_u32(data);
            else if (type == RTA_OIF && length >= 4)
                base.interface_index = static_cast<int>(read_u32(data));
            else if (type == RTA_GATEWAY && length >= 4) {
                base.route.next_hop = read_net_address(data);
                base.gateway = dotted(data);
                base.has_gateway = true;
            } else if (type == RTA_MULTIPATH) {
                int left = static_cast<int>(length);
                for (auto* hop = static_cast<const rtnexthop*>(data); RTNH_OK(hop, left);
                     left -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                    KernelRoute path;
                    path.interface_index = hop->rtnh_ifindex;
                    int attributes = hop->rtnh_len - static_cast<int>(sizeof(rtnexthop));
                    for (auto* a = reinterpret_cast<const rtattr*>(RTNH_DATA(hop)); RTA_OK(a, attributes);
                         a = RTA_NEXT(a, attributes)) {
                        if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= 4) {
                            path.route.next_hop = read_net_address(RTA_DATA(a));
                            path.gateway = dotted(RTA_DATA(a));
                            path.has_gateway = true;
                        }
                    }
                    paths.push_back(path);
                }
            }
        });
        if (table != RT_TABLE_MAIN || info->rtm_type != RTN_UNICAST)
            return;
        if (paths.empty()) {
            routes.push_back(base);
            return;
        }
        for (KernelRoute& path : paths) {
            path.route.destination = base.route.destination;
            path.route.metric1 = base.route.metric1;
            path.is_default = base.is_default;
            routes.push_back(path);
        }
    });
}

}  // namespace

ListStatus NetlinkTables::list_routes(std::vector<Route>& routes)
{
    std::vector<KernelRoute> kernel_routes;
    if (!list_kernel_routes(kernel_routes))
        return ListStatus::Failed;
    routes.clear();
    for (const KernelRoute& kernel_route : kernel_routes)
        routes.push_back(kernel_route.route);
    return ListStatus::Ok;
}

ListStatus NetlinkTables::list_adapters(std::vector<Adapter>& adapters)
{
    std::vector<Adapter> found;
    std::map<int, size_t> by_index;

    ifinfomsg link_header{};
    link_header.ifi_family = AF_UNSPEC;
    const bool links_read = dump(RTM_GETLINK, RTM_NEWLINK, link_header, [&](const nlmsghdr& message) {
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        Adapter adapter;
        adapter.combo_index = static_cast<uint32_t>(info->ifi_index);
        adapter.type = adapter_type(info->ifi_type);
        by_index[info->ifi_index] = found.size();
        found.push_back(adapter);
    });
    if (!links_read)
        return ListStatus::Failed;

    // An address without IFA_F_PERMANENT carries a lease lifetime, which is
    // what a DHCP client leaves behind; one such address marks the adapter.
    ifaddrmsg address_header{};
    address_header.ifa_family = AF_INET;
    const bool addresses_read = dump(RTM_GETADDR, RTM_NEWADDR, address_header, [&](const nlmsghdr& message) {
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
        const auto adapter = by_index.find(static_cast<int>(info->ifa_index));
        if (info->ifa_family != AF_INET || adapter == by_index.end())
            return;
        uint32_t flags = info->ifa_flags;
        std::string local, peer;
        for_each_attribute<ifaddrmsg>(message, [&](unsigned short type, const void* data, size_t length) {
            if (type == IFA_FLAGS && length >= 4)
                flags = read_u32(data);
            else if (type == IFA_LOCAL && length >= 4)
                local = dotted(data);
            else if (type == IFA_ADDRESS && length >= 4)
                peer = dotted(data);
        });
        Adapter& owner = found[adapter->second];
        owner.addresses.push_back({local.empty() ? peer : local, prefix_mask(info->ifa_prefixlen)});
        if (!(flags & IFA_F_PERMANENT))
            owner.dhcp_enabled = 1;
    });
    if (!addresses_read)
        return ListStatus::Failed;

    std::vector<KernelRoute> routes;
    if (!list_kernel_routes(routes))
        return ListStatus::Failed;
    for (const KernelRoute& route : routes) {
        const auto adapter = by_index.find(route.interface_index);
        if (route.is_default && route.has_gateway && adapter != by_index.end())
            found[adapter->second].gateways.push_back(route.gateway);
    }

    adapters.swap(found);
    return ListStatus::Ok;
}

}  // namespace gatewayprobe
