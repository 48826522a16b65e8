#pragma once

// Protection backend for Windows: CryptProtectData / CryptUnprotectData of
// crypt32.dll, bound by name during static initialization (before main and before
// any thread). Flags 0: the blob is bound to the current user. Without crypt32 or
// one of the two functions the backend is unavailable.

#include "platform/protected_form.h"

class DpapiCipher : public SecretCipher {
public:
    bool available() const override;
    bool seal(const std::string& entropy, const std::string& plain, std::string& blob) const override;
    bool open(const std::string& entropy, const std::string& blob, std::string& plain) const override;
    std::string failure() const override;
};
