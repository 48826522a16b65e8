#pragma once

// The stored form of protected values, free of Qt so that the Windows backend and
// its tests build with a bare cross compiler. Texts here are UTF-8 byte strings.

#include <string>

// One protection backend: seals bytes for the current user, bound to an entropy.
class SecretCipher {
public:
    virtual ~SecretCipher() = default;
    // True when seal() can work (it may still have to make the user's key).
    virtual bool available() const = 0;
    virtual bool seal(const std::string& entropy, const std::string& plain, std::string& blob) const = 0;
    virtual bool open(const std::string& entropy, const std::string& blob, std::string& plain) const = 0;
    // Why open() or seal() just failed, in words: what is wrong with the key (named
    // by its path), or that the value was protected under another key.
    virtual std::string failure() const = 0;
};

// "xxxx" + Base64(blob) on success; empty when the backend is unavailable or fails.
// True for the protected form ("xxxx" tag), whether or not it opens here.
bool is_protected_form(const std::string& stored);

std::string protect_bytes(const SecretCipher& cipher, const std::string& entropy, const std::string& plain);

// Plain stored bytes come back up to their first NUL; tagged bytes are opened by the
// backend. False when a tagged value does not open, whatever the reason (the
// backend's words in *reason): its tagged text is never taken for the value.
bool unprotect_bytes(const SecretCipher& cipher, const std::string& entropy, const std::string& stored,
                     std::string& plain, std::string* reason = nullptr);

// Standard Base64 with padding; decoding skips characters outside the alphabet.
std::string base64_encode(const std::string& data);
std::string base64_decode_lenient(const std::string& text);

// Overwrites memory that held a secret; the compiler may not drop it.
void wipe_memory(void* data, std::size_t size);
void wipe_string(std::string& s);

// The backend of this platform for the current user (created on first use).
const SecretCipher& user_secret_cipher();
