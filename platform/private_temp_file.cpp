#include "platform/private_temp_file.h"

#include <algorithm>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_fully.h"
#endif

namespace {

const std::size_t unique_size = 6;

std::string unique_part()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string part;
    for (std::size_t i = 0; i < unique_size; ++i)
        part += letters[random() % (sizeof letters - 1)];
    return part;
}

bool is_unique_part(const std::string &text)
{
    if (text.size() != unique_size)
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool is_own_name(const std::string &name, const std::vector<std::string> &prefixes)
{
    for (const std::string &prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) == 0 && is_unique_part(name.substr(prefix.size())))
            return true;
    }
    return false;
}

} // namespace

PrivateTempFile::~PrivateTempFile()
{
    destroy();
}

#ifndef _WIN32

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
int memory_file(const std::string &prefix, std::string &path)
{
#ifdef MFD_CLOEXEC
    int fd = memfd_create(prefix.c_str(), MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    path = "/proc/self/fd/" + std::to_string(fd);
    struct stat mine, named;
    if (fchmod(fd, 0600) == 0 && fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0
        && mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        return fd;
    close(fd);
#else
    (void)prefix;
#endif
    path.clear();
    return -1;
}

} // namespace

bool PrivateTempFile::create(const std::string &dir, const std::string &prefix, Storage storage)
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

int PrivateTempFile::write(const std::string &dir, const std::string &prefix, const char *data, std::size_t size,
                           Storage storage)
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

int remove_stale_private_files(const std::string &dir, const std::vector<std::string> &prefixes)
{
    DIR *folder = opendir(dir.c_str());
    if (!folder)
        return 0;
    int removed = 0;
    while (const dirent *entry = readdir(folder)) {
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
        if (fstat(fd, &st) == 0 && st.st_ino == seen.st_ino && st.st_dev == seen.st_dev && S_ISREG(st.st_mode)
            && st.st_uid == geteuid() && st.st_nlink == 1 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            overwrite(fd, std::size_t(st.st_size));
            if (unlink(path.c_str()) == 0)
                ++removed;
        }
        close(fd);
    }
    closedir(folder);
    return removed;
}

#else  // _WIN32

namespace {

std::wstring wide(const std::string &utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

bool write_all(HANDLE h, const char *data, std::size_t size)
{
    while (size > 0) {
        DWORD part = DWORD(std::min<std::size_t>(size, 1 << 20)), done = 0;
        if (!WriteFile(h, data, part, &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

void overwrite(HANDLE h, std::size_t size)
{
    const char zeros[4096] = {};
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return;
    for (std::size_t done = 0; done < size;) {
        const std::size_t part = std::min(size - done, sizeof zeros);
        if (!write_all(h, zeros, part))
            break;
        done += part;
    }
    FlushFileBuffers(h);
}

} // namespace

// The library reads the file while it is open here (it may share reading and
// writing); no one may delete it meanwhile, so a clean-up of another run fails on it.
bool PrivateTempFile::create(const std::string &dir, const std::string &prefix, Storage)
{
    for (int attempt = 0; attempt < 100 && !handle_; ++attempt) {
        path_ = dir + "\\" + prefix + unique_part();
        HANDLE h = CreateFileW(wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            handle_ = h;
        else if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!handle_)
        path_.clear();
    on_disk_ = handle_ != nullptr;
    return handle_ != nullptr;
}

int PrivateTempFile::write(const std::string &dir, const std::string &prefix, const char *data, std::size_t size,
                           Storage storage)
{
    if (!handle_ && !create(dir, prefix, storage))
        return -1;
    HANDLE h = static_cast<HANDLE>(handle_);
    overwrite(h, size_);
    size_ = size;
    bool ok = SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h)
        && write_all(h, data, size) && FlushFileBuffers(h);
    if (!ok) {
        overwrite(h, size_);
        size_ = 0;
        return -1;
    }
    return 0;
}

void PrivateTempFile::destroy()
{
    if (!handle_)
        return;
    HANDLE h = static_cast<HANDLE>(handle_);
    overwrite(h, size_);
    CloseHandle(h);
    DeleteFileW(wide(path_).c_str());
    handle_ = nullptr;
    path_.clear();
    size_ = 0;
    on_disk_ = false;
}

// Files of the user's own temporary folder are the user's; reparse points (links)
// are skipped, and a file still open in a running program cannot be opened for
// deletion.
int remove_stale_private_files(const std::string &dir, const std::vector<std::string> &prefixes)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::wstring name = found.cFileName;
        int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8(std::size_t(n), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), &utf8[0], n, nullptr, nullptr);
        if (!is_own_name(utf8, prefixes))
            continue;
        const std::wstring path = wide(dir) + L"\\" + name;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        LARGE_INTEGER size;
        if (GetFileSizeEx(h, &size))
            overwrite(h, std::size_t(size.QuadPart));
        CloseHandle(h);
        ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

#endif
