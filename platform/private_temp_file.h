#pragma once

// A file that hands a credential (certificate or private key) to a library that
// only takes a file name. Free of Qt.
//
// On Linux the file is an anonymous memory file (memfd_create) reached as
// /proc/self/fd/N: the key never touches the disk and nothing of it outlives the
// process, however it ends. Elsewhere, or where that is not available, it is a
// file in the given folder, created with mode 0600 (O_CREAT | O_EXCL | O_NOFOLLOW)
// and a random name, written only through the descriptor made then (never opened
// again by name), locked while in use, and overwritten before it is removed.
// Files of a process that was killed are removed at the next start-up by
// remove_stale_private_files().

#include <cstddef>
#include <string>
#include <vector>

class PrivateTempFile {
public:
    enum class Storage {
        Memory,
        Disk
    };

    PrivateTempFile() = default;
    ~PrivateTempFile();
    PrivateTempFile(const PrivateTempFile&) = delete;
    PrivateTempFile& operator=(const PrivateTempFile&) = delete;

    // Replaces the contents with `data`. The first call creates the file: named
    // `prefix` + six random letters or digits in `dir` when it lives on disk
    // (Storage::Memory falls back to that where memory files do not work).
    // Returns 0, or -1 (the file then holds nothing).
    int write(const std::string& dir, const std::string& prefix, const char* data, std::size_t size,
              Storage storage = Storage::Memory);

    // The name to hand to the library; empty before the first write.
    const std::string& path() const { return path_; }
    bool on_disk() const { return on_disk_; }

    // Overwrites the contents, removes the file from the disk and closes it.
    void destroy();

private:
    bool create(const std::string& dir, const std::string& prefix, Storage storage);

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string path_;
    std::size_t size_ = 0;
    bool on_disk_ = false;
};

// Removes, from `dir`, files left by earlier runs: regular files (not symbolic
// links) owned by the user, named one of `prefixes` + six letters or digits, and
// not in use by a running process. Their contents are overwritten first. Returns
// how many were removed.
int remove_stale_private_files(const std::string& dir, const std::vector<std::string>& prefixes);
