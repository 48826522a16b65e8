#include "user_key_cipher.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::size_t key_size = 32;
const std::size_t nonce_size = 12;
const std::size_t tag_size = 16;

// Creates each missing folder of `path`; the last one with `last_mode`.
bool make_folders(const std::string &path, mode_t last_mode)
{
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        bool last = pos == std::string::npos;
        if (mkdir(part.c_str(), last ? last_mode : 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class KeyFile { Read, Missing, Refused };

// Reads exactly `size` bytes from a file only the current user can use.
KeyFile read_private_file(const std::string &path, unsigned char *out, std::size_t size)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Refused;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0 && st.st_size == off_t(size);
    std::size_t done = 0;
    while (ok && done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    close(fd);
    return ok ? KeyFile::Read : KeyFile::Refused;
}

bool write_all(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

UserKeyCipher::UserKeyCipher(const std::string &key_dir)
{
    available_ = load_or_create_key(key_dir);
    if (!available_)
        wipe_memory(key_, sizeof key_);
}

UserKeyCipher::~UserKeyCipher()
{
    wipe_memory(key_, sizeof key_);
}

std::string UserKeyCipher::default_key_dir()
{
    std::string config;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        if (!home || home[0] != '/') {
            const passwd *pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return std::string();
        config = std::string(home) + "/.config";
    }
    return config + "/Pellmoor/keys";
}

// The key is written to a private temporary file and linked into place, so a
// process that races us either wins with a complete key or reads ours.
bool UserKeyCipher::load_or_create_key(const std::string &key_dir)
{
    if (key_dir.empty() || key_dir[0] != '/')
        return false;
    const std::string path = key_dir + "/secret.key";
    KeyFile existing = read_private_file(path, key_, key_size);
    if (existing != KeyFile::Missing)
        return existing == KeyFile::Read;
    if (!make_folders(key_dir, 0700))
        return false;
    if (gnutls_rnd(GNUTLS_RND_KEY, key_, key_size) != 0)
        return false;
    std::string temp = key_dir + "/secret.key.XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    bool written = fchmod(fd, 0600) == 0 && write_all(fd, key_, key_size) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    bool lost_race = written && !linked && errno == EEXIST;
    unlink(temp.c_str());
    if (linked)
        return true;
    return lost_race && read_private_file(path, key_, key_size) == KeyFile::Read;
}

bool UserKeyCipher::available() const
{
    return available_;
}

bool UserKeyCipher::seal(const std::string &entropy, const std::string &plain, std::string &blob) const
{
    blob.clear();
    if (!available_)
        return false;
    gnutls_datum_t key = {const_cast<unsigned char *>(key_), key_size};
    gnutls_aead_cipher_hd_t handle;
    if (gnutls_aead_cipher_init(&handle, GNUTLS_CIPHER_AES_256_GCM, &key) < 0)
        return false;
    std::string out(nonce_size + plain.size() + tag_size, '\0');
    unsigned char *nonce = reinterpret_cast<unsigned char *>(&out[0]);
    std::size_t sealed_size = plain.size() + tag_size;
    bool ok = gnutls_rnd(GNUTLS_RND_NONCE, nonce, nonce_size) == 0
        && gnutls_aead_cipher_encrypt(handle, nonce, nonce_size, entropy.data(), entropy.size(), tag_size,
                                      plain.data(), plain.size(), nonce + nonce_size, &sealed_size) == 0
        && sealed_size == plain.size() + tag_size;
    gnutls_aead_cipher_deinit(handle);
    if (ok)
        blob.swap(out);
    return ok;
}

bool UserKeyCipher::open(const std::string &entropy, const std::string &blob, std::string &plain) const
{
    wipe_string(plain);
    if (!available_ || blob.size() < nonce_size + tag_size)
        return false;
    gnutls_datum_t key = {const_cast<unsigned char *>(key_), key_size};
    gnutls_aead_cipher_hd_t handle;
    if (gnutls_aead_cipher_init(&handle, GNUTLS_CIPHER_AES_256_GCM, &key) < 0)
        return false;
    const unsigned char *nonce = reinterpret_cast<const unsigned char *>(blob.data());
    std::size_t sealed_size = blob.size() - nonce_size;
    std::string out(sealed_size, '\0');
    std::size_t out_size = out.size();
    bool ok = gnutls_aead_cipher_decrypt(handle, nonce, nonce_size, entropy.data(), entropy.size(), tag_size,
                                         nonce + nonce_size, sealed_size, &out[0], &out_size) == 0;
    gnutls_aead_cipher_deinit(handle);
    if (ok) {
        out.resize(out_size);
        plain.swap(out);
    }
    wipe_string(out);
    return ok;
}

const SecretCipher &user_secret_cipher()
{
    static const UserKeyCipher cipher(UserKeyCipher::default_key_dir());
    return cipher;
}
