/*
 * Repeats pwrite, advancing pointer and offset by what was accepted, so the descriptor's own file
 * position is neither used nor moved.
 */
#include "platform/write_fully.h"

#include <cerrno>

#include <unistd.h>

bool write_fully(int fd, const void* data, std::size_t size, off_t offset)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, next, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}
