#ifdef _WIN32

#include "gatewayprobe/ip_helper_tables.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdlib>
#include <memory>

namespace gatewayprobe {

namespace {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

}  // namespace

ListStatus IpHelperTables::list_adapters(std::vector<Adapter>& adapters)
{
    ULONG size = 0;
    DWORD result = GetAdaptersInfo(nullptr, &size);
    if (result == ERROR_NO_DATA) {
        adapters.clear();
        return ListStatus::Ok;
    }
    if (result != ERROR_BUFFER_OVERFLOW)
        return ListStatus::Failed;
    std::unique_ptr<IP_ADAPTER_INFO, FreeDeleter> list(static_cast<IP_ADAPTER_INFO*>(std::malloc(size)));
    if (!list)
        return ListStatus::NoMemory;
    if (GetAdaptersInfo(list.get(), &size) != NO_ERROR)
        return ListStatus::Failed;

    adapters.clear();
    for (const IP_ADAPTER_INFO* info = list.get(); info; info = info->Next) {
        Adapter adapter;
        adapter.combo_index = info->ComboIndex;
        adapter.type = info->Type;
        adapter.dhcp_enabled = info->DhcpEnabled;
        for (const IP_ADDR_STRING* entry = &info->IpAddressList; entry; entry = entry->Next)
            adapter.addresses.push_back({entry->IpAddress.String, entry->IpMask.String});
        for (const IP_ADDR_STRING* entry = &info->GatewayList; entry; entry = entry->Next)
            adapter.gateways.push_back(entry->IpAddress.String);
        adapters.push_back(adapter);
    }
    return ListStatus::Ok;
}

ListStatus IpHelperTables::list_routes(std::vector<Route>& routes)
{
    ULONG size = 0;
    DWORD result = GetIpForwardTable(nullptr, &size, FALSE);
    if (result == ERROR_NO_DATA) {
        routes.clear();
        return ListStatus::Ok;
    }
    if (result != ERROR_INSUFFICIENT_BUFFER)
        return ListStatus::Failed;
    std::unique_ptr<MIB_IPFORWARDTABLE, FreeDeleter> table(static_cast<MIB_IPFORWARDTABLE*>(std::malloc(size)));
    if (!table)
        return ListStatus::NoMemory;
    if (GetIpForwardTable(table.get(), &size, FALSE) != NO_ERROR)
        return ListStatus::Failed;

    routes.clear();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& row = table->table[i];
        routes.push_back({row.dwForwardDest, row.dwForwardNextHop, row.dwForwardMetric1});
    }
    return ListStatus::Ok;
}

}  // namespace gatewayprobe

#endif
