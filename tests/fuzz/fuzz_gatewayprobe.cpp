// gatewayprobe's commands on arbitrary arguments, record files, adapter lists
// and route tables (the two platform queries replaced by tables read from the
// input, which may differ between the two reads of the route table). Besides
// not crashing: every answer is "N", "Y", a record or a gateway that the
// tables hold, a record is handed back once, and a fresh record reads back.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_require.h"
#include "gatewayprobe/gateway_probe.h"
#include "private_home.h"

using namespace gatewayprobe;

namespace {

// Decodes one fuzz input into a record file, a command line and network tables, runs GatewayProbe
// on them and checks its answer against what was decoded. The order of decoding is fixed: record,
// arguments, tables, then whether printing works. InputTables stands in for the platform queries
// and is asked afterwards, through holds(), whether a printed gateway really came from the tables.
// Each input starts by removing the record file, the only thing on disk that could carry over from
// the one before.
std::string quad_of(uint32_t net)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", net & 0xff, net >> 8 & 0xff, net >> 16 & 0xff, net >> 24);
    return text;
}

// A dotted quad most of the time, anything else otherwise.
std::string address_text(FuzzInput& in)
{
    switch (in.byte() % 4) {
    case 0:
        return in.text();
    case 1:
        return "0.0.0.0";
    default:
        return quad_of(in.u32());
    }
}

ListStatus status_of(FuzzInput& in)
{
    // Remainders 0 to 5 mean Ok, so three quarters of the inputs get past the status check; 14,
    // for example, leaves 6 and gives Failed. An input that has run out reads 0, so Ok.
    const uint8_t b = in.byte();
    return b % 8 == 6 ? ListStatus::Failed : b % 8 == 7 ? ListStatus::NoMemory : ListStatus::Ok;
}

// Everything is decoded in the constructor, not during the queries, so holds() can search the same
// tables that the probe was shown.
class InputTables : public NetworkTables {
public:
    explicit InputTables(FuzzInput& in)
    {
        adapter_status = status_of(in);
        for (int n = in.byte() % 6; n > 0; --n) {
            Adapter a;
            a.combo_index = in.u32();
            // A random 32-bit number would hardly ever hit the Ethernet type, so a flag chooses it
            // half of the time; zero for DHCP below is favoured in the same way.
            a.type = in.flag() ? kAdapterTypeEthernet : in.u32();
            a.dhcp_enabled = in.flag() ? 0 : in.u32();
            for (int k = in.byte() % 4; k > 0; --k)
                a.addresses.push_back({address_text(in), address_text(in)});
            for (int k = in.byte() % 4; k > 0; --k)
                a.gateways.push_back(address_text(in));
            adapters.push_back(a);
        }
        for (auto& table : route_tables) {
            table.status = status_of(in);
            for (int n = in.byte() % 8; n > 0; --n) {
                Route r;
                r.destination = in.flag() ? 0 : in.u32();
                r.next_hop = in.u32();
                // Half of the metrics are 0, 1 or 2, so that routes often tie.
                r.metric1 = in.flag() ? in.byte() % 3 : in.u32();
                table.routes.push_back(r);
            }
        }
    }

    ListStatus list_adapters(std::vector<Adapter>& out) override
    {
        // The list is filled in even when the status is a failure.
        out = adapters;
        return adapter_status;
    }
    ListStatus list_routes(std::vector<Route>& out) override
    {
        // Reads alternate: the first gets table 0, the second table 1, the third table 0 again.
        // The count runs on over several run() calls.
        const RouteTable& table = route_tables[route_reads++ % 2];
        out = table.routes;
        return table.status;
    }

    // True when `text` is a gateway entry or a default route's next hop.
    bool holds(const std::string& text) const
    {
        for (const Adapter& a : adapters) {
            for (const std::string& g : a.gateways) {
                if (g == text)
                    return true;
            }
        }
        // Both tables are searched, as the answer may rest on either read.
        for (const RouteTable& table : route_tables) {
            for (const Route& r : table.routes) {
                if (r.destination == 0 && quad_of(r.next_hop) == text)
                    return true;
            }
        }
        return false;
    }

    ListStatus adapter_status;
    std::vector<Adapter> adapters;
    struct RouteTable {
        ListStatus status;
        std::vector<Route> routes;
    } route_tables[2];
    int route_reads = 0;
};

std::string command_of(FuzzInput& in)
{
    static const char* const known[] = {"g", "s", "r", "G", "S", "R", ""};
    const uint8_t pick = in.byte();
    // Picks below 224 are spread evenly over the seven known words; the other 32 values give free
    // text. Capitals and the empty word are near misses, which the checks at the end allow no
    // answer but "N".
    return pick < 7 * 32 ? known[pick % 7] : in.text();
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string read_all(const std::string& path)
{
    std::string content;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            content.append(buffer, n);
        std::fclose(f);
    }
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    private_home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string record = private_home() + "/static_gws.mem";
    FuzzInput in(data, size);

    // A record left by the previous input would make a result depend on the order of inputs.
    std::remove(record.c_str());
    if (in.flag()) {
        const std::string content = in.long_text(8192);
        FILE* f = std::fopen(record.c_str(), "wb");
        FUZZ_REQUIRE(f != nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    std::vector<std::string> args;
    if (in.byte() % 8 != 0)
        args.push_back(command_of(in));
    // Up to four addresses. Without a command the first address takes its place.
    for (int n = in.byte() % 5; n > 0; --n)
        args.push_back(address_text(in));

    InputTables tables(in);
    std::string printed;
    bool print_works = true;
    // Captures print_works by reference, so the value decoded after this construction is the one
    // that counts.
    GatewayProbe probe(tables, record, [&](const std::string& text) {
        if (print_works)
            printed = text;
        return print_works;
    });
    // Taken before the run, since a successful "r" removes the file.
    const std::string before = exists(record) ? read_all(record) : std::string();
    print_works = !in.flag();
    const Answer answer = probe.run(args);
    FUZZ_REQUIRE(answer.exit_status == 0 || answer.exit_status == 1);
    FUZZ_REQUIRE(!answer.text.empty());
    if (!print_works) {
        // Nothing reached the reader: a record that was there is there still.
        FUZZ_REQUIRE(answer.exit_status == 1);
        if (!args.empty() && args.front() == "r" && args.size() == 1 && !before.empty())
            FUZZ_REQUIRE(exists(record) && read_all(record) == before);
        return 0;
    }
    FUZZ_REQUIRE(printed == answer.text);

    const std::string command = args.empty() ? std::string() : args.front();
    // A refusal holds nothing to compare with the tables or the record.
    if (answer.text == "N")
        return 0;
    FUZZ_REQUIRE(answer.exit_status == 0);
    if (command == "g") {
        // Four arguments are the command and three addresses.
        FUZZ_REQUIRE(args.size() == 4 && tables.holds(answer.text));
    } else if (command == "s") {
        FUZZ_REQUIRE(answer.text == "Y" && args.size() == 1);
        // Reads back what "s" has just written: the first "r" hands it over and removes the file,
        // so the second must find nothing.
        const Answer first = probe.run({"r"});
        FUZZ_REQUIRE(first.exit_status == 0 && first.text.size() <= 2047 && !exists(record));
        const Answer second = probe.run({"r"});
        FUZZ_REQUIRE(second.exit_status == 1 && second.text == "N");
    } else {
        // Any other word that got an answer besides "N", such as "G", stops here.
        FUZZ_REQUIRE(command == "r" && args.size() == 1);
        FUZZ_REQUIRE(answer.text.size() <= 2047 && answer.text.find('\0') == std::string::npos &&
                     !exists(record));
    }
    return 0;
}
