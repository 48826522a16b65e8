/*
 * Reads the adapter list and the IPv4 forwarding table from the Windows IP helper and copies them
 * into the probe's own types. Both methods fetch a raw block through `query_table`, stop on any
 * status but Ok, and only then replace the caller's vector, so a failed call leaves its old
 * contents in place.
 */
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

// The blocks come from malloc, so `unique_ptr` must release them with free rather than delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The IP helper's two-call protocol: `query(nullptr, &size)` gives the size
// (with `too_small` as its result), then `query(block, &size)` fills a block
// of that size. With nothing to list, `table` stays null and the answer is Ok.
template <typename Table, typename Query>
ListStatus query_table(Query query, DWORD too_small, std::unique_ptr<Table, FreeDeleter>& table)
{
    ULONG size = 0;
    const DWORD result = query(nullptr, &size);
    if (result == ERROR_NO_DATA)
        return ListStatus::Ok;
    if (result != too_small)
        return ListStatus::Failed;
    // `size` counts bytes and may exceed sizeof(Table), since further entries lie in the same
    // block.
    table.reset(static_cast<Table*>(std::malloc(size)));
    if (!table)
        return ListStatus::NoMemory;
    // A table that outgrew `size` between the two calls ends here as Failed; there is no retry.
    if (query(table.get(), &size) != NO_ERROR)
        return ListStatus::Failed;
    return ListStatus::Ok;
}

}  // namespace

ListStatus IpHelperTables::list_adapters(std::vector<Adapter>& adapters)
{
    std::unique_ptr<IP_ADAPTER_INFO, FreeDeleter> list;
    const ListStatus status =
        query_table([](IP_ADAPTER_INFO* block, ULONG* size) { return GetAdaptersInfo(block, size); },
                    ERROR_BUFFER_OVERFLOW, list);
    if (status != ListStatus::Ok)
        return status;

    adapters.clear();
    // The `Next` pointers lead into the block `list` owns, so strings are copied out before it is
    // freed. A null list gives no adapters.
    for (const IP_ADAPTER_INFO* info = list.get(); info; info = info->Next) {
        Adapter adapter;
        adapter.combo_index = info->ComboIndex;
        adapter.type = info->Type;
        adapter.dhcp_enabled = info->DhcpEnabled;
        // The first entry is embedded in `info`, so each adapter gets at least one address, and
        // likewise one gateway below.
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
    std::unique_ptr<MIB_IPFORWARDTABLE, FreeDeleter> table;
    const ListStatus status = query_table(
        [](MIB_IPFORWARDTABLE* block, ULONG* size) { return GetIpForwardTable(block, size, FALSE); },
        ERROR_INSUFFICIENT_BUFFER, table);
    if (status != ListStatus::Ok)
        return status;

    routes.clear();
    for (DWORD i = 0; table && i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& row = table->table[i];
        routes.push_back({row.dwForwardDest, row.dwForwardNextHop, row.dwForwardMetric1});
    }
    return ListStatus::Ok;
}

}  // namespace gatewayprobe

#endif
