// The Windows backend of credential files under Wine: a file of the program's own
// name in the given folder, readable by name while it lives (as the VPN library
// opens it), rewritten in place, removed when destroyed; and the start-up clean-up,
// which removes leftovers of the program's own pattern and nothing in use.
// Built with mingw-w64 and run by run-under-wine; exit status 0 when all pass.

#include <cstdio>
#include <string>

#include <windows.h>

#include "platform/private_temp_file.h"
#include "tests/support/plain_check.h"

using plain_check::check;

namespace {

// The whole file, read by name with the C library as the VPN library does.
std::string read_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "(cannot open)";
    std::string data;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        data.append(buffer, n);
    std::fclose(f);
    return data;
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make(const std::string& path, const std::string& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "halvex-wine-test";
    CreateDirectoryA(dir.c_str(), nullptr);

    const std::string key = "-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----\n";
    std::string path;
    {
        PrivateTempFile file;
        check(file.write(dir, "tmp-key", key.data(), key.size()) == 0 && file.on_disk(), "created on disk");
        path = file.path();
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        check(path.compare(0, dir.size(), dir) == 0 && name.size() == 13 &&
                  name.compare(0, 7, "tmp-key") == 0,
              "named tmp-key and six characters in the folder");
        check(read_file(path) == key, "readable by name while in use");
        check(file.write(dir, "tmp-key", "short", 5) == 0 && file.path() == path &&
                  read_file(path) == "short",
              "rewritten in place");
        check(remove_stale_private_files(dir, {"tmp-cert", "tmp-key"}) == 0 && read_file(path) == "short",
              "the clean-up leaves a file in use alone");
    }
    check(!exists(path), "removed when destroyed");

    make(dir + "\\tmp-keyOLDRUN", key);
    make(dir + "\\tmp-certOLDRUN", "certificate");
    make(dir + "\\tmp-keyTOOLONG7", "not the pattern");
    make(dir + "\\other", "not the pattern");
    check(remove_stale_private_files(dir, {"tmp-cert", "tmp-key"}) == 2, "two leftovers removed");
    check(!exists(dir + "\\tmp-keyOLDRUN") && !exists(dir + "\\tmp-certOLDRUN"), "the leftovers are gone");
    check(exists(dir + "\\tmp-keyTOOLONG7") && exists(dir + "\\other"), "other names stay");

    return plain_check::exit_status();
}
