#pragma once

// Protection backend for POSIX systems: AES-256-GCM (GnuTLS) under a random 256-bit
// key kept in a file only the user can use. The key file is created on first use
// (folder mode 0700, file mode 0600); a key file that is not a regular file owned by
// the user, is open to group or others, or has the wrong size is refused, and the
// backend is then unavailable. Blob: 12-byte random nonce, ciphertext, 16-byte tag;
// the entropy is authenticated as associated data.

#include "protected_form.h"

class UserKeyCipher : public SecretCipher {
public:
    // Key file `key_dir`/secret.key.
    explicit UserKeyCipher(const std::string &key_dir);
    ~UserKeyCipher() override;
    UserKeyCipher(const UserKeyCipher &) = delete;
    UserKeyCipher &operator=(const UserKeyCipher &) = delete;

    bool available() const override;
    bool seal(const std::string &entropy, const std::string &plain, std::string &blob) const override;
    bool open(const std::string &entropy, const std::string &blob, std::string &plain) const override;

    // $XDG_CONFIG_HOME (or ~/.config) + "/Pellmoor/keys".
    static std::string default_key_dir();

private:
    bool load_or_create_key(const std::string &key_dir);

    unsigned char key_[32];
    bool available_ = false;
};
