// Table-driven tests of the gatewayprobe commands, run against invented
// adapter lists and route tables, with the record file in a private folder.
#include "gateway_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace gatewayprobe;
namespace fs = std::filesystem;

namespace {

int failures = 0;

void check(bool ok, const std::string& test, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::cerr << "FAIL " << test << ": " << what << "\n";
    }
}

// An address in the route table's layout, first octet in the low byte.
uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a | (b << 8) | (c << 16) | (d << 24);
}

Route default_route(uint32_t next_hop, uint32_t metric)
{
    return {0, next_hop, metric};
}

Adapter adapter(uint32_t index, std::vector<AddressEntry> addresses, std::vector<std::string> gateways,
                uint32_t dhcp_enabled = 0, uint32_t type = kAdapterTypeEthernet)
{
    Adapter a;
    a.combo_index = index;
    a.type = type;
    a.dhcp_enabled = dhcp_enabled;
    a.addresses = std::move(addresses);
    a.gateways = std::move(gateways);
    return a;
}

constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypePpp = 23;

class FakeTables : public NetworkTables {
public:
    std::vector<Adapter> adapters;
    std::vector<Route> routes;
    ListStatus adapter_status = ListStatus::Ok;
    ListStatus route_status = ListStatus::Ok;
    int failing_route_reads = 0;  // reads that fail before the table is there

    ListStatus list_adapters(std::vector<Adapter>& out) override
    {
        if (adapter_status == ListStatus::Ok)
            out = adapters;
        return adapter_status;
    }
    ListStatus list_routes(std::vector<Route>& out) override
    {
        if (failing_route_reads > 0) {
            --failing_route_reads;
            return ListStatus::Failed;
        }
        if (route_status == ListStatus::Ok)
            out = routes;
        return route_status;
    }
};

struct Step {
    std::vector<std::string> args;
    std::string text;
    int exit_status;
};

// One run of the probe or several in a row, sharing tables and record file.
struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<Adapter> adapters = {};
    std::vector<Route> routes = {};
    ListStatus adapter_status = ListStatus::Ok;
    ListStatus route_status = ListStatus::Ok;
    std::optional<std::string> record_before = std::nullopt;  // nullopt: no file
    std::optional<std::string> record_after = std::nullopt;
};

std::optional<std::string> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string show(const std::optional<std::string>& record)
{
    return record ? "\"" + record->substr(0, 80) + "\" (" + std::to_string(record->size()) + " bytes)" : "no file";
}

void run_case(const Case& c, const fs::path& record)
{
    fs::remove(record);
    if (c.record_before)
        write_file(record, *c.record_before);
    FakeTables tables;
    tables.adapters = c.adapters;
    tables.routes = c.routes;
    tables.adapter_status = c.adapter_status;
    tables.route_status = c.route_status;
    GatewayProbe probe(tables, record.string());
    for (const Step& step : c.steps) {
        const Answer answer = probe.run(step.args);
        std::string command;
        for (const std::string& arg : step.args)
            command += " " + arg;
        check(answer.text == step.text, c.name, "[" + command + " ] printed \"" + answer.text + "\", expected \"" + step.text + "\"");
        check(answer.exit_status == step.exit_status, c.name,
              "[" + command + " ] exit " + std::to_string(answer.exit_status) + ", expected " + std::to_string(step.exit_status));
    }
    const std::optional<std::string> after = read_file(record);
    check(after == c.record_after, c.name, "record is " + show(after) + ", expected " + show(c.record_after));
    fs::remove(record);
}

void test_parsing()
{
    struct Parse {
        const char* text;
        uint32_t net;
        uint32_t host;
    };
    const Parse table[] = {
        {"192.0.2.1", ip(192, 0, 2, 1), 0xC0000201u},
        {"  10.1.2.3", ip(10, 1, 2, 3), 0x0A010203u},
        {"+10.-1.2.3", ip(10, 255, 2, 3), 0x0AFF0203u},
        {"256.257.1.511", ip(0, 1, 1, 255), 0x000101FFu},
        {"10.1.2.3junk", ip(10, 1, 2, 3), 0x0A010203u},
        {"10.1.2", 0, 0},
        {"gateway", 0, 0},
        {"", 0, 0},
        {"10 .1.2.3", 0, 0},
    };
    for (const Parse& p : table) {
        check(parse_ipv4_net(p.text) == p.net, "parse_ipv4_net", std::string("\"") + p.text + "\"");
        check(parse_ipv4_host(p.text) == p.host, "parse_ipv4_host", std::string("\"") + p.text + "\"");
    }
}

std::vector<Case> cases()
{
    const AddressEntry lan1{"192.0.2.10", "255.255.255.0"};
    const AddressEntry lan2{"198.51.100.10", "255.255.255.0"};
    const AddressEntry vpn{"10.8.0.6", "255.255.255.0"};
    const std::vector<Adapter> two_lans = {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {lan2}, {"198.51.100.1"})};
    const std::string long_record(3000, 'x');
    const Step s_ok{{"s"}, "Y", 0};
    const Step r_missing{{"r"}, "N", 1};

    return {
        // Argument check.
        {"no command", {{{}, "N", 1}}},
        {"g with two operands", {{{"g", "1.2.3.4", "0.0.0.0"}, "N", 1}}},
        {"g with four operands", {{{"g", "1.2.3.4", "0.0.0.0", "0.0.0.0", "x"}, "N", 1}}},
        {"s with an operand", {{{"s", "x"}, "N", 1}}, two_lans},
        {"r with an operand", {{{"r", "x"}, "N", 1}}, {}, {}, ListStatus::Ok, ListStatus::Ok, "1,1.1.1.1", "1,1.1.1.1"},
        {"unknown command", {{{"x"}, "N", 1}, {{"x", "y"}, "N", 1}, {{""}, "N", 1}}},
        {"capital commands are unknown",
         {{{"G", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 1}, {{"S"}, "N", 1}, {{"R"}, "N", 1}},
         two_lans, {default_route(ip(192, 0, 2, 1), 5)}, ListStatus::Ok, ListStatus::Ok, "1,1.1.1.1", "1,1.1.1.1"},

        // Adapter list failures.
        {"no memory for the adapter list",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 1}, {{"s"}, "N", 1}}, {}, {}, ListStatus::NoMemory},
        {"adapter list unreadable",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 0}, {{"s"}, "N", 0}}, {}, {}, ListStatus::Failed},

        // Route lookup.
        {"lower metric wins",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}}, two_lans,
         {default_route(ip(192, 0, 2, 1), 20), default_route(ip(198, 51, 100, 1), 10)}},
        {"equal metrics keep the earlier row",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}}, two_lans,
         {default_route(ip(192, 0, 2, 1), 10), default_route(ip(198, 51, 100, 1), 10)}},
        {"default route inside the network is not eligible",
         {{{"g", "8.8.8.8", "10.8.0.77", "255.255.255.0"}, "192.0.2.1", 0}}, two_lans,
         {default_route(ip(10, 8, 0, 1), 1), default_route(ip(192, 0, 2, 1), 30)}},
        {"routes other than default are skipped",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}}, two_lans,
         {{ip(8, 8, 8, 0), ip(198, 51, 100, 1), 1}, default_route(ip(192, 0, 2, 1), 30)}},
        {"chosen metric 0 is replaced by the next eligible route",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}}, two_lans,
         {default_route(ip(192, 0, 2, 1), 0), default_route(ip(198, 51, 100, 1), 50),
          default_route(ip(203, 0, 113, 1), 60)}},
        {"lone eligible route with metric 0 is found",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}}, two_lans,
         {default_route(ip(10, 8, 0, 1), 5), default_route(ip(192, 0, 2, 1), 0)}},
        {"metrics compare unsigned",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}}, two_lans,
         {default_route(ip(198, 51, 100, 1), 0x80000000u), default_route(ip(192, 0, 2, 1), 0x7fffffffu)}},
        {"unparsable netmask counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "10.8.0.0", "netmask"}, "198.51.100.1", 0}},
         {adapter(14, {lan2}, {"198.51.100.1"})},
         {default_route(ip(192, 0, 2, 1), 5)}},
        {"unparsable network counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "network", "255.0.0.0"}, "N", 0}},
         {}, {default_route(ip(0, 1, 2, 3), 5)}},
        {"unparsable destination counts as 0.0.0.0",
         {{{"g", "destination", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {{"0.9.9.9", "255.0.0.0"}}, {"198.51.100.1"})}},
        {"unparsable adapter mask counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {{"198.51.100.10", "mask"}}, {"198.51.100.1"})}},

        // Every default route inside the network: the adapters answer.
        {"no eligible default route falls back to the adapters",
         {{{"g", "198.51.100.77", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}}, two_lans,
         {default_route(ip(10, 8, 0, 1), 1), default_route(ip(10, 8, 0, 9), 2)}},
        {"unreadable route table falls back to the adapters",
         {{{"g", "198.51.100.77", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}}, two_lans, {},
         ListStatus::Ok, ListStatus::Failed},

        // Adapter passes.
        {"gateway sharing more leading bits",
         {{{"g", "198.51.100.200", "0.0.0.0", "0.0.0.0"}, "198.51.100.254", 0},
          {{"g", "198.51.100.3", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {lan2}, {"198.51.100.1", "198.51.100.254"})}},
        {"equal distance keeps the earlier gateway",
         {{{"g", "198.51.100.2", "0.0.0.0", "0.0.0.0"}, "198.51.100.03", 0}},
         {adapter(14, {lan2}, {"198.51.100.03", "198.51.100.3"})}},
        {"unusable gateway entries are passed over",
         {{{"g", "198.51.100.2", "0.0.0.0", "0.0.0.0"}, "198.51.100.200", 0}},
         {adapter(14, {lan2}, {"0.0.0.0", "", "198.51.100.200"})}},
        {"without a usable gateway the first entry stands",
         {{{"g", "198.51.100.2", "0.0.0.0", "0.0.0.0"}, "0.0.0.0", 0}},
         {adapter(14, {lan2}, {"0.0.0.0", ""}), adapter(15, {lan2}, {"198.51.100.1"})}},
        {"adapter on the subnet without any gateway entry",
         {{{"g", "198.51.100.2", "0.0.0.0", "0.0.0.0"}, "N", 0}},
         {adapter(14, {lan2}, {}), adapter(15, {lan2}, {"198.51.100.1"})}},
        {"any usable address entry puts the adapter on the subnet",
         {{{"g", "172.20.9.9", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0}},
         {adapter(14, {lan2}, {"198.51.100.1"}), adapter(11, {lan1, {"172.20.0.10", "255.255.0.0"}}, {"192.0.2.1"})}},
        {"address 0.0.0.0 never matches",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0}},
         {adapter(11, {{"0.0.0.0", "0.0.0.0"}}, {"192.0.2.1"}), adapter(14, {lan2}, {"198.51.100.1"})}},
        {"second pass takes the first usable gateway",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"0.0.0.0"}), adapter(14, {lan2}, {"", "198.51.100.1"}),
          adapter(15, {lan1}, {"192.0.2.1"})}},
        {"no answer anywhere",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "N", 0}},
         {adapter(11, {lan1}, {"0.0.0.0"})}, {default_route(ip(10, 8, 0, 1), 1)}},

        // Adapters other than Ethernet.
        {"non-Ethernet adapters ignored by g and s",
         {{{"g", "10.8.0.9", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0},
          {{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0},
          s_ok},
         {adapter(20, {vpn}, {"10.8.0.5"}, 0, kTypeOther), adapter(21, {vpn}, {"10.8.0.1"}, 0, kTypePpp),
          adapter(11, {lan1}, {"192.0.2.1"})},
         {}, ListStatus::Ok, ListStatus::Ok, std::nullopt, "11,192.0.2.1"},

        // Recording.
        {"record format",
         {s_ok},
         {adapter(11, {lan1}, {"192.0.2.1", "0.0.0.0", "192.0.2.2"}), adapter(12, {lan2}, {"198.51.100.1"}, 1),
          adapter(4294967295u, {lan2}, {"198.51.100.9"})},
         {}, ListStatus::Ok, ListStatus::Ok, "old record", "11,192.0.2.1|11,192.0.2.2|-1,198.51.100.9"},
        {"nothing to record leaves the old record",
         {{{"s"}, "N", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}, 1), adapter(12, {lan2}, {"0.0.0.0"}), adapter(13, {lan2}, {})},
         {}, ListStatus::Ok, ListStatus::Ok, "old record", "old record"},
        {"s twice then r twice",
         {s_ok, s_ok, {{"r"}, "11,192.0.2.1|14,198.51.100.1", 0}, r_missing},
         two_lans},

        // Reading the record back.
        {"record missing", {r_missing}},
        {"empty record is deleted", {r_missing}, {}, {}, ListStatus::Ok, ListStatus::Ok, ""},
        {"record starting with NUL is kept",
         {{{"r"}, "N", 1}}, {}, {}, ListStatus::Ok, ListStatus::Ok, std::string("\0abc", 4), std::string("\0abc", 4)},
        {"record ends at its first NUL",
         {{{"r"}, "14,1.2.3.4", 0}}, {}, {}, ListStatus::Ok, ListStatus::Ok, std::string("14,1.2.3.4\0tail", 15)},
        {"long record is cut to 2047 bytes and deleted",
         {{{"r"}, long_record.substr(0, 2047), 0}}, {}, {}, ListStatus::Ok, ListStatus::Ok, long_record},
    };
}

// Folder-level failures the table cannot express: a record that cannot be
// created, a record whose writing fails, a record that is a folder.
void test_record_file_failures(const fs::path& dir)
{
    FakeTables tables;
    tables.adapters = {adapter(11, {{"192.0.2.10", "255.255.255.0"}}, {"192.0.2.1"})};

    GatewayProbe no_folder(tables, (dir / "missing" / "static_gws.mem").string());
    const Answer created = no_folder.run({"s"});
    check(created.text == "N" && created.exit_status == 0, "record cannot be created", created.text);

    const fs::path full = dir / "full.mem";
    fs::create_symlink("/dev/full", full);
    GatewayProbe to_full(tables, full.string());
    const Answer written = to_full.run({"s"});
    check(written.text == "N" && written.exit_status == 0, "record write fails", written.text);
    check(!fs::is_symlink(full), "record write fails", "the cut record is still there");
    fs::remove(full);

    const fs::path folder = dir / "folder.mem";
    fs::create_directory(folder);
    GatewayProbe from_folder(tables, folder.string());
    const Answer read = from_folder.run({"r"});
    check(read.text == "N" && read.exit_status == 1, "record unreadable", read.text);
    fs::remove(folder);
}

// A default route that shows up while the adapters are listed is used
// before the adapters' own gateways.
void test_route_table_read_again()
{
    FakeTables tables;
    tables.adapters = {adapter(11, {{"192.0.2.10", "255.255.255.0"}}, {"192.0.2.1"})};
    tables.routes = {default_route(ip(10, 8, 0, 1), 3)};
    tables.failing_route_reads = 1;
    GatewayProbe probe(tables, "unused.mem");
    const Answer answer = probe.run({"g", "8.8.8.8", "0.0.0.0", "255.255.255.255"});
    check(answer.text == "10.8.0.1" && answer.exit_status == 0, "route table read again", answer.text);
}

}  // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gatewayprobe-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path dir = pattern;

    test_parsing();
    const std::vector<Case> table = cases();
    for (const Case& c : table)
        run_case(c, dir / "static_gws.mem");
    test_record_file_failures(dir);
    test_route_table_read_again();

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::cout << table.size() << " cases, " << failures << " failures\n";
    return failures == 0 ? 0 : 1;
}
