#pragma once

// The stored form of protected values, free of Qt so that the Windows backend and
// its tests build with a bare cross compiler. Texts here are UTF-8 byte strings.

#include <string>

// One protection backend: seals bytes for the current user, bound to an entropy.
class SecretCipher {
public:
    virtual ~SecretCipher() = default;
    virtual bool available() const = 0;
    virtual bool seal(const std::string &entropy, const std::string &plain, std::string &blob) const = 0;
    virtual bool open(const std::string &entropy, const std::string &blob, std::string &plain) const = 0;
};

// "xxxx" + Base64(blob) on success; empty when the backend is unavailable or fails.
std::string protect_bytes(const SecretCipher &cipher, const std::string &entropy, const std::string &plain);

// Plain stored bytes come back up to their first NUL; tagged bytes are opened by the
// backend (when it is available). False when a tagged value does not open.
bool unprotect_bytes(const SecretCipher &cipher, const std::string &entropy, const std::string &stored,
                     std::string &plain);

// Standard Base64 with padding; decoding skips characters outside the alphabet.
std::string base64_encode(const std::string &data);
std::string base64_decode_lenient(const std::string &text);

// Overwrites memory that held a secret; the compiler may not drop it.
void wipe_memory(void *data, std::size_t size);
void wipe_string(std::string &s);

// The backend of this platform for the current user (created on first use).
const SecretCipher &user_secret_cipher();
