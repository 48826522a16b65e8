// Table-driven tests of the gatewayprobe commands, run against invented
// adapter lists and route tables, with the record file in a private folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gatewayprobe/gateway_probe.h"

using namespace gatewayprobe;
namespace fs = std::filesystem;

namespace {

// Running total of failed checks over all tests in this program. Just check() adds to it, and
// main() turns it into the exit status.
int failures = 0;

// A failed check is reported and counted but does not stop the test, so the code after it still
// runs and must cope with the state a failure leaves behind. Callers build `what` before the call,
// even when the check passes.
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
    // ip(192, 0, 2, 1) gives 0x010200C0. The parts are not masked, so each must be 0 to 255; a
    // larger one would spill into the next octet.
    return a | (b << 8) | (c << 16) | (d << 24);
}

// The destination 0 is what makes a route a default route for these tests. A case that needs some
// other route writes the three values out itself, in the order destination, next hop, metric.
Route default_route(uint32_t next_hop, uint32_t metric)
{
    return {0, next_hop, metric};
}

// With the defaults left alone this is an Ethernet adapter without DHCP, the kind whose gateways
// the "s" cases expect in the record. Passing 1 for dhcp_enabled makes an adapter that "s" is
// expected to leave out.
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

// Two adapter types that differ from kAdapterTypeEthernet. The cases expect both "g" and "s" to
// pass over adapters of either type, even when their subnet matches the destination.
constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypePpp = 23;

// Network tables held in memory. The fields are public so that a test can fill them, or change
// them between two runs, without going through the probe.
class FakeTables : public NetworkTables {
public:
    std::vector<Adapter> adapters;
    std::vector<Route> routes;
    ListStatus adapter_status = ListStatus::Ok;
    ListStatus route_status = ListStatus::Ok;
    // Counts down with each route read and goes before route_status. With 1, the first read fails
    // and the second one answers as route_status says.
    int failing_route_reads = 0;  // reads that fail before the table is there

    ListStatus list_adapters(std::vector<Adapter>& out) override
    {
        // On any status but Ok the caller's vector stays as it was, so the probe has to go by the
        // status and not by what the vector holds.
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

// One command line with its expected outcome. The same text is compared with what was printed and
// with what run() returned, so the two have to agree.
struct Step {
    std::vector<std::string> args;
    std::string text;
    int exit_status;
};

// One run of the probe or several in a row, sharing tables and record file.
struct Case {
    // The table in cases() fills these fields by position. Their order is therefore fixed, and a
    // case that sets a record must also spell out the adapters, routes and both statuses before
    // it. A new field belongs at the end, with a default.
    std::string name;
    std::vector<Step> steps;
    std::vector<Adapter> adapters = {};
    std::vector<Route> routes = {};
    ListStatus adapter_status = ListStatus::Ok;
    ListStatus route_status = ListStatus::Ok;
    std::optional<std::string> record_before = std::nullopt;  // nullopt: no file
    // The default demands that no file is left after the last step. An empty string would demand
    // something else, a file of zero bytes.
    std::optional<std::string> record_after = std::nullopt;
};

// Gives nullopt when the file cannot be opened and an empty string when it opens but has no bytes,
// so the tests can tell a deleted record from an empty one.
std::optional<std::string> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Copies up to the end of the file and does not stop at a NUL, which the records with an
    // embedded NUL rely on.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content)
{
    // Replaces earlier content. The temporary stream is closed at the end of this statement, so
    // the bytes are in the file before the caller starts the probe.
    std::ofstream(path, std::ios::binary) << content;
}

// Collects what the probe prints; `works` false makes every print fail.
struct Output {
    std::string printed;
    bool works = true;

    // The function keeps a pointer to this Output, so the Output must stay in place for as long as
    // a probe may print through it. `works` is read at each print, so a test can switch it after
    // the probe is built. A failing print adds nothing to `printed`.
    PrintAnswer printer()
    {
        return [this](const std::string& text) {
            if (works)
                printed += text;
            return works;
        };
    }
};

// Puts a record into a failure message: at most its first 80 bytes, then its full size, so that a
// 3000-byte record stays readable and a wrong length still shows.
std::string show(const std::optional<std::string>& record)
{
    return record ? "\"" + record->substr(0, 80) + "\" (" + std::to_string(record->size()) + " bytes)"
                  : "no file";
}

// Sets up the record and the tables, runs the steps in order through one probe, and compares the
// record once after the last step. What a middle step did to the file shows only through the
// answers of the steps that follow.
void run_case(const Case& c, const fs::path& record)
{
    // A record that is already gone is no error here. Clearing it first keeps one case from seeing
    // another's file.
    fs::remove(record);
    if (c.record_before)
        write_file(record, *c.record_before);
    FakeTables tables;
    tables.adapters = c.adapters;
    tables.routes = c.routes;
    tables.adapter_status = c.adapter_status;
    tables.route_status = c.route_status;
    Output output;
    GatewayProbe probe(tables, record.string(), output.printer());
    for (const Step& step : c.steps) {
        // Printed text adds up in the Output, so without this the second step would be compared
        // with the output of both.
        output.printed.clear();
        const Answer answer = probe.run(step.args);
        std::string command;
        for (const std::string& arg : step.args)
            command += " " + arg;
        check(output.printed == step.text, c.name,
              "[" + command + " ] printed \"" + output.printed + "\", expected \"" + step.text + "\"");
        // Checked apart from the printed text because the probe hands its answer out twice,
        // through the printer and as a return value.
        check(answer.text == step.text, c.name, "[" + command + " ] answered \"" + answer.text + "\"");
        check(answer.exit_status == step.exit_status, c.name,
              "[" + command + " ] exit " + std::to_string(answer.exit_status) + ", expected " +
                  std::to_string(step.exit_status));
    }
    const std::optional<std::string> after = read_file(record);
    check(after == c.record_after, c.name, "record is " + show(after) + ", expected " + show(c.record_after));
    // Leaves the folder empty again; test_record_handed_back_once later checks that nothing is
    // left in it.
    fs::remove(record);
}

void test_parsing()
{
    struct Parse {
        const char* text;
        uint32_t net;
        uint32_t host;
    };
    // Four numbers with dots directly after the first three are needed, or the result is 0. White
    // space and a sign may stand before a number, and text after the fourth is ignored. Each
    // number keeps its low byte: 256 gives 0, 257 gives 1, 511 and -1 give 255. The row with
    // 4294967553, which is 2^32 + 257, tells holding at the limit from wrapping round: wrapping
    // would give 1, not 255.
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
        {"10.\t1.\n2.\v3", ip(10, 1, 2, 3), 0x0A010203u},
        {"10.+.2.3", 0, 0},
        // Beyond int: held at INT_MAX (low byte 255) or INT_MIN (low byte 0).
        {"2147483647.1.1.1", ip(255, 1, 1, 1), 0xFF010101u},
        {"2147483648.1.1.1", ip(255, 1, 1, 1), 0xFF010101u},
        {"4294967553.1.1.1", ip(255, 1, 1, 1), 0xFF010101u},
        {"-2147483648.1.1.1", ip(0, 1, 1, 1), 0x00010101u},
        {"-2147483649.1.1.1", ip(0, 1, 1, 1), 0x00010101u},
        {"1.18446744073709551616.1.1", ip(1, 255, 1, 1), 0x01FF0101u},
        {"1.1.1.-99999999999999999999999999", ip(1, 1, 1, 0), 0x01010100u},
    };
    for (const Parse& p : table) {
        check(parse_ipv4_net(p.text) == p.net, "parse_ipv4_net", std::string("\"") + p.text + "\"");
        check(parse_ipv4_host(p.text) == p.host, "parse_ipv4_host", std::string("\"") + p.text + "\"");
    }
}

// Builds the whole table that main() runs through run_case(). The values named first are shared by
// many rows, so changing one of them changes what those rows expect.
std::vector<Case> cases()
{
    // The three subnets do not overlap, so a destination inside one of them can match only the
    // adapters on that subnet.
    const AddressEntry lan1{"192.0.2.10", "255.255.255.0"};
    const AddressEntry lan2{"198.51.100.10", "255.255.255.0"};
    const AddressEntry vpn{"10.8.0.6", "255.255.255.0"};
    const std::vector<Adapter> two_lans = {adapter(11, {lan1}, {"192.0.2.1"}),
                                           adapter(14, {lan2}, {"198.51.100.1"})};
    // Longer than the 2047 bytes "r" hands back, so the cut shows.
    const std::string long_record(3000, 'x');
    // 200 entries of 17 bytes: 113 of them, joined, fill 2033 of the 2047 bytes.
    std::vector<Adapter> many_lans;
    std::string whole_entries;
    // Indexes 1000 to 1199 all have four digits, which keeps the entries equally long. 113 entries
    // and 112 separators make 113 * 17 + 112 = 2033 bytes; one more would add 18 and reach 2051,
    // past the limit. The expected text therefore ends with index 1112.
    for (uint32_t index = 1000; index < 1200; ++index) {
        many_lans.push_back(adapter(index, {lan2}, {"198.51.100.1"}));
        if (index < 1113)
            whole_entries += (whole_entries.empty() ? "" : "|") + std::to_string(index) + ",198.51.100.1";
    }
    // The usual outcome of "s" when there is something to record. Its counterpart below is "r"
    // with no record to hand back, which ends with exit status 1 and not 0.
    const Step s_ok{{"s"}, "Y", 0};
    const Step r_missing{{"r"}, "N", 1};

    return {
        // Argument check.
        {"no command", {{{}, "N", 1}}},
        {"g with two operands", {{{"g", "1.2.3.4", "0.0.0.0"}, "N", 1}}},
        {"g with four operands", {{{"g", "1.2.3.4", "0.0.0.0", "0.0.0.0", "x"}, "N", 1}}},
        {"s with an operand", {{{"s", "x"}, "N", 1}}, two_lans},
        {"r with an operand",
         {{{"r", "x"}, "N", 1}},
         {},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         "1,1.1.1.1",
         "1,1.1.1.1"},
        {"unknown command", {{{"x"}, "N", 1}, {{"x", "y"}, "N", 1}, {{""}, "N", 1}}},
        {"capital commands are unknown",
         {{{"G", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 1}, {{"S"}, "N", 1}, {{"R"}, "N", 1}},
         two_lans,
         {default_route(ip(192, 0, 2, 1), 5)},
         ListStatus::Ok,
         ListStatus::Ok,
         "1,1.1.1.1",
         "1,1.1.1.1"},

        // Adapter list failures.
        {"no memory for the adapter list",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 1}, {{"s"}, "N", 1}},
         {},
         {},
         ListStatus::NoMemory},
        {"adapter list unreadable",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "N", 0}, {{"s"}, "N", 0}},
         {},
         {},
         ListStatus::Failed},

        // Route lookup.
        {"lower metric wins",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}},
         two_lans,
         {default_route(ip(192, 0, 2, 1), 20), default_route(ip(198, 51, 100, 1), 10)}},
        {"equal metrics keep the earlier row",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}},
         two_lans,
         {default_route(ip(192, 0, 2, 1), 10), default_route(ip(198, 51, 100, 1), 10)}},
        {"default route inside the network is not eligible",
         {{{"g", "8.8.8.8", "10.8.0.77", "255.255.255.0"}, "192.0.2.1", 0}},
         two_lans,
         {default_route(ip(10, 8, 0, 1), 1), default_route(ip(192, 0, 2, 1), 30)}},
        {"routes other than default are skipped",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}},
         two_lans,
         {{ip(8, 8, 8, 0), ip(198, 51, 100, 1), 1}, default_route(ip(192, 0, 2, 1), 30)}},
        {"chosen metric 0 is replaced by the next eligible route",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}},
         two_lans,
         {default_route(ip(192, 0, 2, 1), 0), default_route(ip(198, 51, 100, 1), 50),
          default_route(ip(203, 0, 113, 1), 60)}},
        {"lone eligible route with metric 0 is found",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}},
         two_lans,
         {default_route(ip(10, 8, 0, 1), 5), default_route(ip(192, 0, 2, 1), 0)}},
        {"metrics compare unsigned",
         {{{"g", "8.8.8.8", "10.8.0.0", "255.255.255.0"}, "192.0.2.1", 0}},
         two_lans,
         {default_route(ip(198, 51, 100, 1), 0x80000000u), default_route(ip(192, 0, 2, 1), 0x7fffffffu)}},
        {"unparsable netmask counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "10.8.0.0", "netmask"}, "198.51.100.1", 0}},
         {adapter(14, {lan2}, {"198.51.100.1"})},
         {default_route(ip(192, 0, 2, 1), 5)}},
        {"unparsable network counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "network", "255.0.0.0"}, "N", 0}},
         {},
         {default_route(ip(0, 1, 2, 3), 5)}},
        {"unparsable destination counts as 0.0.0.0",
         {{{"g", "destination", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {{"0.9.9.9", "255.0.0.0"}}, {"198.51.100.1"})}},
        {"unparsable adapter mask counts as 0.0.0.0",
         {{{"g", "8.8.8.8", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}), adapter(14, {{"198.51.100.10", "mask"}}, {"198.51.100.1"})}},

        // Every default route inside the network: the adapters answer.
        {"no eligible default route falls back to the adapters",
         {{{"g", "198.51.100.77", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}},
         two_lans,
         {default_route(ip(10, 8, 0, 1), 1), default_route(ip(10, 8, 0, 9), 2)}},
        {"unreadable route table falls back to the adapters",
         {{{"g", "198.51.100.77", "10.8.0.0", "255.255.255.0"}, "198.51.100.1", 0}},
         two_lans,
         {},
         ListStatus::Ok,
         ListStatus::Failed},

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
         {adapter(14, {lan2}, {"198.51.100.1"}),
          adapter(11, {lan1, {"172.20.0.10", "255.255.0.0"}}, {"192.0.2.1"})}},
        {"address 0.0.0.0 never matches",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0}},
         {adapter(11, {{"0.0.0.0", "0.0.0.0"}}, {"192.0.2.1"}), adapter(14, {lan2}, {"198.51.100.1"})}},
        {"second pass takes the first usable gateway",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "198.51.100.1", 0}},
         {adapter(11, {lan1}, {"0.0.0.0"}), adapter(14, {lan2}, {"", "198.51.100.1"}),
          adapter(15, {lan1}, {"192.0.2.1"})}},
        {"no answer anywhere",
         {{{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "N", 0}},
         {adapter(11, {lan1}, {"0.0.0.0"})},
         {default_route(ip(10, 8, 0, 1), 1)}},

        // Adapters other than Ethernet.
        {"non-Ethernet adapters ignored by g and s",
         {{{"g", "10.8.0.9", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0},
          {{"g", "10.1.1.1", "0.0.0.0", "0.0.0.0"}, "192.0.2.1", 0},
          s_ok},
         {adapter(20, {vpn}, {"10.8.0.5"}, 0, kTypeOther), adapter(21, {vpn}, {"10.8.0.1"}, 0, kTypePpp),
          adapter(11, {lan1}, {"192.0.2.1"})},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         std::nullopt,
         "11,192.0.2.1"},

        // Recording.
        {"record format",
         {s_ok},
         {adapter(11, {lan1}, {"192.0.2.1", "0.0.0.0", "192.0.2.2"}),
          adapter(12, {lan2}, {"198.51.100.1"}, 1), adapter(4294967295u, {lan2}, {"198.51.100.9"})},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         "old record",
         "11,192.0.2.1|11,192.0.2.2|-1,198.51.100.9"},
        {"nothing to record leaves the old record",
         {{{"s"}, "N", 0}},
         {adapter(11, {lan1}, {"192.0.2.1"}, 1), adapter(12, {lan2}, {"0.0.0.0"}), adapter(13, {lan2}, {})},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         "old record",
         "old record"},
        {"record holds only whole entries that r hands back",
         {s_ok, {{"r"}, whole_entries, 0}, r_missing},
         many_lans},
        {"gateway text ends at its first NUL",
         {s_ok},
         {adapter(11, {lan1}, {std::string("192.0.2.1\0junk", 14)})},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         std::nullopt,
         "11,192.0.2.1"},
        {"s twice then r twice",
         {s_ok, s_ok, {{"r"}, "11,192.0.2.1|14,198.51.100.1", 0}, r_missing},
         two_lans},

        // Reading the record back.
        {"record missing", {r_missing}},
        {"empty record is deleted", {r_missing}, {}, {}, ListStatus::Ok, ListStatus::Ok, ""},
        {"record starting with NUL is kept",
         {{{"r"}, "N", 1}},
         {},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         std::string("\0abc", 4),
         std::string("\0abc", 4)},
        {"record ends at its first NUL",
         {{{"r"}, "14,1.2.3.4", 0}},
         {},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         std::string("14,1.2.3.4\0tail", 15)},
        {"long record is cut to 2047 bytes and deleted",
         {{{"r"}, long_record.substr(0, 2047), 0}},
         {},
         {},
         ListStatus::Ok,
         ListStatus::Ok,
         long_record},
    };
}

// What lies under the record's name: the probe writes and hands back a
// regular file only, never through a link, and never removes anything else.
void test_record_file_kinds(const fs::path& dir)
{
    // One Ethernet adapter without DHCP and with a usable gateway, so "s" has something to record
    // in each part of this test. An "N" then comes from the file and not from an empty list.
    FakeTables tables;
    tables.adapters = {adapter(11, {{"192.0.2.10", "255.255.255.0"}}, {"192.0.2.1"})};
    Output output;
    const fs::path record = dir / "static_gws.mem";
    GatewayProbe probe(tables, record.string(), output.printer());
    // Runs a command without operands and compares the returned answer only; the printed text is
    // not looked at here.
    auto expect = [&](const std::string& test, const std::string& command, const std::string& text,
                      int status) {
        const Answer answer = probe.run({command});
        check(answer.text == text && answer.exit_status == status, test,
              command + " gave \"" + answer.text + "\" exit " + std::to_string(answer.exit_status));
    };

    // The parent folder does not exist. A record that cannot be written is answered with "N" but
    // still exit status 0.
    GatewayProbe no_folder(tables, (dir / "missing" / "static_gws.mem").string(), output.printer());
    const Answer created = no_folder.run({"s"});
    check(created.text == "N" && created.exit_status == 0, "record cannot be created", created.text);

    const fs::path full = dir / "full.mem";
    // /dev/full can be opened but refuses each write for lack of space. Both that and a refusal to
    // follow the link lead to the "N" expected here, so the check that follows makes sure the link
    // itself is still there.
    fs::create_symlink("/dev/full", full);
    GatewayProbe to_full(tables, full.string(), output.printer());
    const Answer written = to_full.run({"s"});
    check(written.text == "N" && written.exit_status == 0, "record on a link to a device", written.text);
    check(fs::is_symlink(full), "record on a link to a device", "the link is gone");
    fs::remove(full);

    const fs::path target = dir / "target";
    // If the link were followed, "s" would overwrite this text and "r" would hand it back. Either
    // would show in the checks below.
    write_file(target, "kept");
    fs::create_symlink(target, record);
    expect("record is a link to a file", "s", "N", 0);
    expect("record is a link to a file", "r", "N", 1);
    // is_symlink looks at the link itself, while the target is read under its own name, so the two
    // are checked independently.
    check(fs::is_symlink(record) && read_file(target) == "kept", "record is a link to a file",
          "target is " + show(read_file(target)));
    // Removes the link, not what it points to. The name has to be free before the next kind of
    // entry can be put there.
    fs::remove(record);
    fs::remove(target);
    // Opening a dangling link for writing with plain create flags would create the file it names,
    // so the test looks for that file afterwards.
    fs::create_symlink(dir / "nowhere", record);
    expect("record is a dangling link", "s", "N", 0);
    check(!fs::exists(dir / "nowhere"), "record is a dangling link", "its target was created");
    fs::remove(record);

    fs::create_directory(record);
    expect("record is a folder", "s", "N", 0);
    expect("record is a folder", "r", "N", 1);
    check(fs::is_directory(record), "record is a folder", "the folder is gone");
    // Removes a folder only when it is empty and throws otherwise, so a file left inside it would
    // end the test here.
    fs::remove(record);

    // With the mask cleared, the mode the probe asks for is the mode the file gets. Under a mask
    // of 077 even a request for 0666 would come out as 0600 and the check would prove nothing.
    const mode_t old_mask = umask(0);
    expect("new record", "s", "Y", 0);
    // The mask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(old_mask);
    struct stat status {};
    // 07777 takes in the set-user-ID, set-group-ID and sticky bits, so none of them may be set
    // either. The message gives the mode in decimal: 0600 would read 384.
    check(stat(record.c_str(), &status) == 0 && (status.st_mode & 07777) == 0600, "new record",
          "mode " + std::to_string(status.st_mode & 07777));
    fs::remove(record);
}

// The record is handed back at most once, and a print that fails keeps it.
void test_record_handed_back_once(const fs::path& dir)
{
    // The tables stay empty for the first part, since "r" works from the record file alone.
    FakeTables tables;
    const fs::path record = dir / "static_gws.mem";
    Output output;
    GatewayProbe probe(tables, record.string(), output.printer());

    write_file(record, "11,192.0.2.1");
    output.works = false;
    const Answer failed = probe.run({"r"});
    // The bytes must be unchanged as well as present. This same record is the one the nested runs
    // below hand back, so it is not written again.
    check(failed.exit_status == 1 && read_file(record) == "11,192.0.2.1", "print fails",
          "exit " + std::to_string(failed.exit_status) + ", record is " + show(read_file(record)));
    output.works = true;

    // A second "r" while the first one prints finds nothing to hand back.
    Output inner_output;
    // A second probe on the same path, with a printer of its own so that its output does not mix
    // with the outer one's.
    GatewayProbe inner(tables, record.string(), inner_output.printer());
    Answer inner_answer;
    // The printer runs while the outer "r" is still under way, which gives an exact overlap of two
    // runs without threads. Returning true tells the outer probe that its print worked, so it may
    // drop the record.
    GatewayProbe outer(tables, record.string(), [&](const std::string& text) {
        inner_answer = inner.run({"r"});
        output.printed = text;
        return true;
    });
    const Answer handed = outer.run({"r"});
    check(handed.text == "11,192.0.2.1" && handed.exit_status == 0 && output.printed == handed.text,
          "r while r prints", "outer gave \"" + handed.text + "\"");
    // The inner run has to answer just as it does for a missing record, although the outer one has
    // not finished yet.
    check(inner_answer.text == "N" && inner_answer.exit_status == 1, "r while r prints",
          "inner gave \"" + inner_answer.text + "\"");
    // Looks at the whole folder and not just the record, so a helper file under another name would
    // show too. This holds only if the tests before this one removed all their files.
    check(!read_file(record) && fs::is_empty(dir), "r while r prints", "files left behind");

    // Answers that cannot be printed end with exit status 1.
    tables.adapters = {adapter(11, {{"192.0.2.10", "255.255.255.0"}}, {"192.0.2.1"})};
    output.works = false;
    // The "g" and "s" here would end with 0 if the print worked, so their 1 comes from the
    // printer. An unknown command ends with 1 either way.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"g", "192.0.2.5", "0.0.0.0", "0.0.0.0"}, {"s"}, {"x"}}) {
        const Answer answer = probe.run(args);
        check(answer.exit_status == 1, "print fails",
              args.front() + " exit " + std::to_string(answer.exit_status));
    }
    // Works whether or not "s" left a record behind when its print failed.
    fs::remove(record);
}

// A default route that shows up while the adapters are listed is used
// before the adapters' own gateways.
void test_route_table_read_again()
{
    FakeTables tables;
    tables.adapters = {adapter(11, {{"192.0.2.10", "255.255.255.0"}}, {"192.0.2.1"})};
    tables.routes = {default_route(ip(10, 8, 0, 1), 3)};
    // The first read of the route table fails and the next one succeeds, which stands for a route
    // appearing in between.
    tables.failing_route_reads = 1;
    Output output;
    GatewayProbe probe(tables, "unused.mem", output.printer());
    const Answer answer = probe.run({"g", "8.8.8.8", "0.0.0.0", "255.255.255.255"});
    check(answer.text == "10.8.0.1" && answer.exit_status == 0, "route table read again", answer.text);
}

}  // namespace

int main()
{
    // An empty TMPDIR counts as unset. Otherwise the folder would be created directly under the
    // root.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gatewayprobe-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer, and
    // `pattern` holds the real path afterwards.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        // Set apart from 1, which means that checks failed; with 2 no test has run.
        return 2;
    }
    const fs::path dir = pattern;

    test_parsing();
    // The tests run one after another because they share one record path and one failure count.
    // test_record_handed_back_once also needs the folder empty when it starts.
    const std::vector<Case> table = cases();
    for (const Case& c : table)
        run_case(c, dir / "static_gws.mem");
    test_record_file_kinds(dir);
    test_record_handed_back_once(dir);
    test_route_table_read_again();

    // With an error code given, a failed clean-up does not throw, and the exit status still
    // depends on the checks alone.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    // The first number counts table rows only. The second counts single failed checks from all
    // tests, so it can be the larger of the two.
    std::cout << table.size() << " cases, " << failures << " failures\n";
    return failures == 0 ? 0 : 1;
}
