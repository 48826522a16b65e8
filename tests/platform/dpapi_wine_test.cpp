// The crypt32 protection backend under Wine: stored form, round trips, entropy and
// damage. Built with mingw-w64 and run by run-under-wine; exit status 0 when all pass.
// (Wine's data protection is not bound to a user, so that part is not tested here.)

#include <cstdio>
#include <string>

#include "platform/dpapi_cipher.h"
#include "tests/support/plain_check.h"

using plain_check::check;

namespace {

std::string stored_of(const std::string& entropy, const std::string& text)
{
    return protect_bytes(user_secret_cipher(), entropy, text);
}

bool opens(const std::string& entropy, const std::string& stored, std::string& text)
{
    return unprotect_bytes(user_secret_cipher(), entropy, stored, text);
}

}  // namespace

int main()
{
    const SecretCipher& cipher = user_secret_cipher();
    check(cipher.available(), "crypt32 bound before main");

    struct {
        const char* name;
        std::string entropy, text;
    } trips[] = {
        {"round trip ascii", "vpn.example.com", "s3cret password"},
        {"round trip empty text", "vpn.example.com", ""},
        {"round trip utf-8 text", "vpn.example.com", "\xe5\xaf\x86\xe7\xa0\x81 p\xc3\xa4ss"},
        {"round trip utf-8 gateway", "\xe7\xbd\x91\xe5\x85\xb3.cn", "token"},
        {"round trip long text", "gw", std::string(20000, 'k')},
    };
    for (auto& t : trips) {
        std::string stored = stored_of(t.entropy, t.text);
        std::string out = "stale";
        check(stored.compare(0, 4, "xxxx") == 0 && opens(t.entropy, stored, out) && out == t.text, t.name);
    }

    std::string stored = stored_of("vpn.example.com", "pw");
    std::string out = "stale";
    check(!opens("vpn.example.org", stored, out) && out.empty(), "other entropy does not open");
    check(!opens("", stored, out) && out.empty(), "missing entropy does not open");

    std::string body = stored.substr(4);
    check(body == base64_encode(base64_decode_lenient(body)) && body.find('\n') == std::string::npos,
          "stored form is the tag and one line of standard Base64");

    // Wine checks the encrypted data and its signature at the end of the blob, not
    // every header field (the master key id, for one): damage the end.
    std::string blob = base64_decode_lenient(body);
    bool all_refused = blob.size() > 48;
    for (std::size_t i = blob.size() - 48; all_refused && i < blob.size(); ++i) {
        std::string damaged = blob;
        damaged[i] = char(damaged[i] ^ 0x01);
        all_refused =
            all_refused && !opens("vpn.example.com", "xxxx" + base64_encode(damaged), out) && out.empty();
    }
    check(all_refused, "damaged blob does not open");
    check(!opens("vpn.example.com", stored.substr(0, stored.size() / 2), out) && out.empty(),
          "truncated Base64 does not open");
    check(!opens("gw", "xxxx!!!!", out) && out.empty(), "undecodable Base64 does not open");
    std::string reason;
    check(!unprotect_bytes(cipher, "other", stored, out, &reason) &&
              reason.find("another machine") != std::string::npos,
          "a value that does not open says why");

    check(opens("gw", "written in the clear", out) && out == "written in the clear",
          "untagged value is plain");
    check(opens("gw", "", out) && out.empty(), "zero bytes read as empty text");
    check(opens("gw", std::string("abc\0def", 7), out) && out == "abc", "plain value ends at its NUL");

    return plain_check::exit_status();
}
