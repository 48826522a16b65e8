/*
 * Seals and opens secrets with AES-256-GCM under a key read from a file and then held in memory.
 * seal and open take the mutex, let have_key bring the state up to date, and run one cipher
 * operation. have_key reads the file again as long as the state is not Ready; only for seal does
 * it go on to create_key when the file is missing. The private methods do not lock: they count on
 * the caller holding the mutex, which guards the key, the state and the fault text.
 */
#include "platform/user_key_cipher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_fully.h"

namespace {

const std::size_t key_size = 32;
const std::size_t nonce_size = 12;
const std::size_t tag_size = 16;

// Creates each missing folder of `path`; the last one with `last_mode`.
bool make_folders(const std::string& path, mode_t last_mode)
{
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        // For "/a/b" the rounds give "/a" and then, with no further slash, the whole path, which
        // is the last one.
        std::string part = path.substr(0, pos);
        bool last = pos == std::string::npos;
        if (mkdir(part.c_str(), last ? last_mode : 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also given for something that is not a folder, so the end result is checked.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string error_text(int error)
{
    return std::strerror(error);
}

std::string octal_mode(mode_t mode)
{
    // The file type bits are masked off: 0100644 gives "0644".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

enum class KeyFile {
    Read,
    Missing,
    Refused
};

// Reads exactly `size` bytes from a file only the current user can use; `fault`
// says what is wrong with a refused one.
KeyFile read_private_file(const std::string& path, unsigned char* out, std::size_t size, std::string& fault)
{
    // O_NONBLOCK: a pipe in its place would block the open; a regular file reads as usual.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return KeyFile::Missing;
        fault = error == ELOOP ? "is a symbolic link" : "cannot be opened (" + error_text(error) + ")";
        return KeyFile::Refused;
    }
    struct stat st;
    // The checks look at the open descriptor, not the path, so they hold for the very file that is
    // read below. Mode 0640, for example, is refused because 0640 & 077 leaves 040.
    if (fstat(fd, &st) != 0)
        fault = "cannot be read (" + error_text(errno) + ")";
    else if (!S_ISREG(st.st_mode))
        fault = "is not a regular file";
    else if (st.st_uid != geteuid())
        fault = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if ((st.st_mode & 077) != 0)
        fault = "can be used by other users (mode " + octal_mode(st.st_mode) + ")";
    else if (st.st_size != off_t(size))
        fault =
            "has the wrong size (" + std::to_string(st.st_size) + " bytes, not " + std::to_string(size) + ")";
    std::size_t done = 0;
    while (fault.empty() && done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file at this point means the file shrank after its size was checked.
        if (n <= 0)
            fault = n < 0 ? "cannot be read (" + error_text(errno) + ")" : "has the wrong size";
        else
            done += std::size_t(n);
    }
    close(fd);
    return fault.empty() ? KeyFile::Read : KeyFile::Refused;
}

}  // namespace

UserKeyCipher::UserKeyCipher(const std::string& key_dir)
    : key_dir_(key_dir), key_path_(key_dir + "/secret.key")
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (has_folder())
        read_key();
    else
        refuse("");
}

UserKeyCipher::~UserKeyCipher()
{
    wipe_memory(key_, sizeof key_);
}

std::string UserKeyCipher::default_key_dir()
{
    std::string config;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // Relative paths are passed over: first XDG_CONFIG_HOME, then HOME, then the home folder in
    // the user database. If none is absolute the result is empty, and a cipher built on it stays
    // refused.
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        if (!home || home[0] != '/') {
            const passwd* pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return std::string();
        config = std::string(home) + "/.config";
    }
    return config + "/Pellmoor/keys";
}

bool UserKeyCipher::has_folder() const
{
    return !key_dir_.empty() && key_dir_[0] == '/';
}

void UserKeyCipher::refuse(const std::string& fault) const
{
    // A read that failed midway may have left part of a key here.
    wipe_memory(key_, sizeof key_);
    state_ = State::Refused;
    fault_ = fault;
}

void UserKeyCipher::read_key() const
{
    std::string fault;
    switch (read_private_file(key_path_, key_, sizeof key_, fault)) {
    case KeyFile::Read:
        state_ = State::Ready;
        break;
    case KeyFile::Missing:
        wipe_memory(key_, sizeof key_);
        state_ = State::Missing;
        break;
    case KeyFile::Refused:
        refuse(fault);
        break;
    }
}

// The key is written to a private temporary file and linked into place, so a
// process that races us either wins with a complete key or reads ours.
void UserKeyCipher::create_key() const
{
    if (!make_folders(key_dir_, 0700))
        return refuse("cannot be created (" + error_text(errno) + ")");
    if (gnutls_rnd(GNUTLS_RND_KEY, key_, key_size) != 0)
        return refuse("cannot be created (no random numbers)");
    // The temporary file lies in the key folder itself because a hard link cannot cross file
    // systems.
    std::string temp = key_dir_ + "/secret.key.XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return refuse("cannot be created (" + error_text(errno) + ")");
    // The bytes are flushed to disk before the file gets its real name, so that name does not
    // stand for a half-written key after a crash.
    bool written = fchmod(fd, 0600) == 0 && write_fully(fd, key_, key_size, 0) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    // Unlike a rename, link fails with EEXIST when the name is taken, so an existing key is not
    // replaced. Replacing it would make all values sealed under it unreadable.
    bool linked = written && link(temp.c_str(), key_path_.c_str()) == 0;
    // Saved now, as unlink may change errno.
    const int error = errno;
    unlink(temp.c_str());
    if (linked)
        state_ = State::Ready;
    else if (written && error == EEXIST)
        read_key();
    else
        refuse("cannot be created (" + error_text(error) + ")");
}

bool UserKeyCipher::have_key(bool create) const
{
    // A key file that was missing or refused is looked at again: another process of
    // the user may have made it, or the user mended it.
    if (state_ != State::Ready && has_folder())
        read_key();
    // The state is Missing only if the read just found no file, so a refused file does not lead to
    // a new key.
    if (state_ == State::Missing && create)
        create_key();
    return state_ == State::Ready;
}

bool UserKeyCipher::available() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    have_key(false);
    // A missing key still counts as available, since the first seal makes it.
    return state_ != State::Refused;
}

std::string UserKeyCipher::failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!has_folder())
        return "there is no folder for the key file (\"" + key_dir_ +
               "\" is not an absolute path; is HOME set?)";
    const std::string file = "the key file " + key_path_;
    switch (state_) {
    case State::Missing:
        return file + " is missing";
    case State::Refused:
        return file + " " + fault_;
    // The key itself is in order, so the cause lies in the value or its entropy.
    case State::Ready:
        break;
    }
    return file + " does not open it (it was protected under another key: on another machine, for another "
                  "user or by the Windows program; or for another gateway; or it is damaged)";
}

bool UserKeyCipher::seal(const std::string& entropy, const std::string& plain, std::string& blob) const
{
    blob.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!have_key(true))
        return false;
    gnutls_datum_t key = {const_cast<unsigned char*>(key_), key_size};
    gnutls_aead_cipher_hd_t handle;
    if (gnutls_aead_cipher_init(&handle, GNUTLS_CIPHER_AES_256_GCM, &key) < 0)
        return false;
    // One buffer holds the whole blob: 5 bytes of text take 12 + 5 + 16 = 33 bytes, and an empty
    // text 28.
    std::string out(nonce_size + plain.size() + tag_size, '\0');
    unsigned char* nonce = reinterpret_cast<unsigned char*>(&out[0]);
    std::size_t sealed_size = plain.size() + tag_size;
    // Each seal draws a new nonce, because GCM loses its protection when a nonce repeats under one
    // key. Sealing the same text twice therefore gives different blobs.
    bool ok = gnutls_rnd(GNUTLS_RND_NONCE, nonce, nonce_size) == 0 &&
              gnutls_aead_cipher_encrypt(handle, nonce, nonce_size, entropy.data(), entropy.size(), tag_size,
                                         plain.data(), plain.size(), nonce + nonce_size, &sealed_size) == 0 &&
              sealed_size == plain.size() + tag_size;
    gnutls_aead_cipher_deinit(handle);
    if (ok)
        blob.swap(out);
    return ok;
}

bool UserKeyCipher::open(const std::string& entropy, const std::string& blob, std::string& plain) const
{
    wipe_string(plain);
    std::lock_guard<std::mutex> lock(mutex_);
    // The size check also keeps the subtraction below from wrapping around on a short blob.
    if (!have_key(false) || blob.size() < nonce_size + tag_size)
        return false;
    gnutls_datum_t key = {const_cast<unsigned char*>(key_), key_size};
    gnutls_aead_cipher_hd_t handle;
    if (gnutls_aead_cipher_init(&handle, GNUTLS_CIPHER_AES_256_GCM, &key) < 0)
        return false;
    const unsigned char* nonce = reinterpret_cast<const unsigned char*>(blob.data());
    std::size_t sealed_size = blob.size() - nonce_size;
    // Room for the tag is included; the library reports the true length. A 33-byte blob has 21
    // sealed bytes and gives 5 of text.
    std::string out(sealed_size, '\0');
    std::size_t out_size = out.size();
    bool ok = gnutls_aead_cipher_decrypt(handle, nonce, nonce_size, entropy.data(), entropy.size(), tag_size,
                                         nonce + nonce_size, sealed_size, &out[0], &out_size) == 0;
    gnutls_aead_cipher_deinit(handle);
    if (ok) {
        out.resize(out_size);
        plain.swap(out);
    }
    // After a failure this may hold decrypted bytes that did not pass authentication; after a
    // success it holds only the emptied old `plain`.
    wipe_string(out);
    return ok;
}

const SecretCipher& user_secret_cipher()
{
    // Built on first use, which C++ makes safe between threads; the key file is first read then.
    static const UserKeyCipher cipher(UserKeyCipher::default_key_dir());
    return cipher;
}
