/*
 * Turns secret bytes into tagged Base64 text and back, with a SecretCipher doing the sealing.
 * protect_bytes() seals, encodes and adds the tag; unprotect_bytes() looks for the tag first and
 * passes untagged bytes through as plain text. The wipe helpers clear buffers that held secrets.
 */
#include "platform/protected_form.h"

namespace {

const char tag[] = "xxxx";
// Must equal the length of tag without its final NUL: the test compares this many characters and
// decoding skips them.
const std::size_t tag_size = 4;
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

void wipe_memory(void* data, std::size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}

void wipe_string(std::string& s)
{
    // Zeroed before clear(), which alone would leave the old bytes in the buffer.
    if (!s.empty())
        wipe_memory(&s[0], s.size());
    s.clear();
}

std::string base64_encode(const std::string& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Three bytes become four 6-bit indexes: "abc" is 0x616263, giving 24, 22, 9 and 35, or
        // "YWJj".
        unsigned v =
            (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two letters and two pads, so "a" becomes "YQ=="; two bytes give
    // three letters and one pad.
    if (i + 1 == data.size()) {
        unsigned v = (unsigned char)data[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode_lenient(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : text) {
        if (c == '=')
            break;
        int v = base64_value(c);
        if (v < 0)
            continue;
        buffer = (buffer << 6 | unsigned(v)) & 0xffffff;
        bits += 6;
        // For "YQ==" the two letters supply 12 bits; the upper eight are 'a', and the four left
        // over are dropped at the pad.
        if (bits >= 8) {
            bits -= 8;
            out += char(buffer >> bits & 0xff);
        }
    }
    return out;
}

std::string protect_bytes(const SecretCipher& cipher, const std::string& entropy, const std::string& plain)
{
    std::string blob;
    if (!cipher.available() || !cipher.seal(entropy, plain, blob))
        return std::string();
    return tag + base64_encode(blob);
}

bool is_protected_form(const std::string& stored)
{
    return stored.compare(0, tag_size, tag) == 0;
}

bool unprotect_bytes(const SecretCipher& cipher, const std::string& entropy, const std::string& stored,
                     std::string& plain, std::string* reason)
{
    wipe_string(plain);
    if (!is_protected_form(stored)) {
        // Without a NUL, find() returns npos and the whole text is taken.
        plain.assign(stored, 0, stored.find('\0'));
        return true;
    }
    std::string blob = base64_decode_lenient(stored.substr(tag_size));
    if (cipher.open(entropy, blob, plain))
        return true;
    wipe_string(plain);
    if (reason)
        *reason = cipher.failure();
    return false;
}
