#include "record_file.h"

#ifdef _WIN32
#include <sys/stat.h>
#else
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

FILE* create_record(const std::string& path)
{
    return std::fopen(path.c_str(), "w+");
}

FILE* open_record(const std::string& path)
{
    return std::fopen(path.c_str(), "r");
}

// MoveFile, behind the runtime's rename, never replaces an existing file.
bool rename_without_replacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#else

namespace {

// O_NOFOLLOW refuses a link in the last component; O_NONBLOCK keeps a FIFO
// planted under the name from blocking the open.
FILE* open_regular(const std::string& path, int flags, const char* mode)
{
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (!file)
        close(fd);
    return file;
}

}  // namespace

bool is_record_file(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

FILE* create_record(const std::string& path)
{
    // Emptied only once it is known to be a regular file.
    FILE* file = open_regular(path, O_RDWR | O_CREAT, "w+");
    if (file && ftruncate(fileno(file), 0) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

FILE* open_record(const std::string& path)
{
    return open_regular(path, O_RDONLY, "r");
}

bool rename_without_replacing(const std::string& from, const std::string& to)
{
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

#endif

}  // namespace gatewayprobe
