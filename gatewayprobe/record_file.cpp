/*
 * Writes, opens and renames record files, with one body for Windows and one for POSIX. The Windows
 * half writes straight to the final name and removes the file on failure. The POSIX half fills a
 * temporary sibling and renames it into place, so the name holds either the old record or the
 * whole new one. Failures come back as false or a null FILE*; a FILE* that is returned is the
 * caller's to close.
 */
#include "gatewayprobe/record_file.h"

#ifdef _WIN32
#include <windows.h>

#include <sys/stat.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gatewayprobe {

#ifdef _WIN32

bool is_record_file(const std::string& path)
{
    struct _stat64 status;
    return _stat64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
}

bool write_record(const std::string& path, const std::string& text)
{
    FILE* record = std::fopen(path.c_str(), "w+");
    if (!record)
        return false;
    std::fputs(text.c_str(), record);
    // Read before fclose(), which ends the stream. Buffered text may fail to reach the file only
    // at that close, so both results count.
    const bool failed = std::ferror(record) != 0;
    if (std::fclose(record) != 0 || failed) {
        // A cut record must not be handed back later as if it were whole.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

FILE* open_record(const std::string& path)
{
    return std::fopen(path.c_str(), "r");
}

bool rename_replacing(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// MoveFile, behind the runtime's rename, never replaces an existing file.
bool rename_without_replacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#else

bool is_record_file(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool write_record(const std::string& path, const std::string& text)
{
    struct stat status;
    // An existing name must be a regular file; a failed lstat() is accepted only with ENOENT, when
    // nothing has the name yet.
    if (lstat(path.c_str(), &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENOENT)
        return false;
    std::string new_path = path + ".XXXXXX";
    const int fd = mkostemp(new_path.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || done != text.size() || std::rename(new_path.c_str(), path.c_str()) != 0) {
        unlink(new_path.c_str());
        return false;
    }
    return true;
}

// O_NOFOLLOW refuses a link in the last component; O_NONBLOCK keeps a FIFO
// planted under the name from blocking the open.
FILE* open_record(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    // The type is checked on the open descriptor, so a later change of the name cannot alter the
    // answer. F_SETFL with 0 then turns O_NONBLOCK off again for the reader.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    // On success the stream owns the descriptor and fclose() frees it; only a failed fdopen()
    // leaves it to be closed here.
    if (!file)
        close(fd);
    return file;
}

bool rename_replacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_without_replacing(const std::string& from, const std::string& to)
{
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

#endif

}  // namespace gatewayprobe
