#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_file_names.h"
#include "platform/private_temp_file.h"
#include "platform/write_fully.h"

namespace {

// Overwrites the first `size` bytes with zeros and pushes them to the disk.
void overwrite(int fd, std::size_t size)
{
    const char zeros[4096] = {};
    for (std::size_t done = 0; done < size;) {
        const std::size_t part = std::min(size - done, sizeof zeros);
        if (!write_fully(fd, zeros, part, off_t(done)))
            break;
        done += part;
    }
    fdatasync(fd);
}

// An anonymous memory file and its name in /proc, checked to reach the same file.
int memory_file(const std::string& prefix, std::string& path)
{
#ifdef MFD_CLOEXEC
    int fd = memfd_create(prefix.c_str(), MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    path = "/proc/self/fd/" + std::to_string(fd);
    struct stat mine, named;
    if (fchmod(fd, 0600) == 0 && fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        return fd;
    close(fd);
#else
    (void)prefix;
#endif
    path.clear();
    return -1;
}

}  // namespace

bool PrivateTempFile::create(const std::string& dir, const std::string& prefix, Storage storage)
{
    if (storage == Storage::Memory) {
        fd_ = memory_file(prefix, path_);
        if (fd_ >= 0)
            return true;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        path_ = dir + "/" + prefix + unique_part();
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        path_.clear();
        return false;
    }
    on_disk_ = true;
    // Held while the file is in use: the start-up clean-up of another run skips it.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 || fchmod(fd_, 0600) != 0) {
        destroy();
        return false;
    }
    return true;
}

int PrivateTempFile::write(const std::string& dir, const std::string& prefix, const char* data,
                           std::size_t size, Storage storage)
{
    if (fd_ < 0 && !create(dir, prefix, storage))
        return -1;
    overwrite(fd_, size_);
    size_ = size;
    if (ftruncate(fd_, 0) != 0 || !write_fully(fd_, data, size, 0)) {
        overwrite(fd_, size_);
        ftruncate(fd_, 0);
        size_ = 0;
        return -1;
    }
    return 0;
}

void PrivateTempFile::destroy()
{
    if (fd_ < 0)
        return;
    overwrite(fd_, size_);
    if (on_disk_)
        unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
    size_ = 0;
    on_disk_ = false;
}

int remove_stale_private_files(const std::string& dir, const std::vector<std::string>& prefixes)
{
    DIR* folder = opendir(dir.c_str());
    if (!folder)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (!is_own_name(name, prefixes))
            continue;
        const std::string path = dir + "/" + name;
        // Only a regular file of ours is opened at all (no link, device or pipe)...
        struct stat seen, st;
        if (lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != geteuid())
            continue;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // ...and removed when it is still that file, has no other name and no live owner.
        if (fstat(fd, &st) == 0 && st.st_ino == seen.st_ino && st.st_dev == seen.st_dev &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            overwrite(fd, std::size_t(st.st_size));
            if (unlink(path.c_str()) == 0)
                ++removed;
        }
        close(fd);
    }
    closedir(folder);
    return removed;
}
