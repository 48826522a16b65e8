#pragma once

// Protection backend for POSIX systems: AES-256-GCM (GnuTLS) under a random 256-bit
// key kept in a file only the user can use. A key file that is not a regular file
// owned by the user, is open to group or others, has the wrong size or is a symbolic
// link is refused: nothing is sealed or opened, and no key is made in its place (a
// refused or missing file is looked at again on each use, so mending it is enough).
// A missing key file is made (folder mode 0700, file mode 0600) only when a secret
// is sealed, never to open one: values protected under a lost key stay as they are.
// Blob: 12-byte random nonce, ciphertext, 16-byte tag; the entropy is authenticated
// as associated data. Any thread.

#include <mutex>

#include "platform/protected_form.h"

class UserKeyCipher : public SecretCipher {
public:
    // Key file `key_dir`/secret.key.
    explicit UserKeyCipher(const std::string& key_dir);
    ~UserKeyCipher() override;
    UserKeyCipher(const UserKeyCipher&) = delete;
    UserKeyCipher& operator=(const UserKeyCipher&) = delete;

    bool available() const override;
    bool seal(const std::string& entropy, const std::string& plain, std::string& blob) const override;
    bool open(const std::string& entropy, const std::string& blob, std::string& plain) const override;
    std::string failure() const override;

    // $XDG_CONFIG_HOME (or ~/.config) + "/Pellmoor/keys".
    static std::string default_key_dir();

private:
    enum class State {
        Ready,
        Missing,
        Refused
    };

    // Reads the key file unless the key is in memory; with `create`, makes a
    // missing one. Called with mutex_ held.
    bool have_key(bool create) const;
    void read_key() const;
    void create_key() const;
    void refuse(const std::string& fault) const;
    bool has_folder() const;  // an absolute key folder was given

    const std::string key_dir_;
    const std::string key_path_;
    mutable std::mutex mutex_;
    mutable unsigned char key_[32];
    mutable State state_ = State::Missing;
    mutable std::string fault_;  // what is wrong with the key file, when refused
};
