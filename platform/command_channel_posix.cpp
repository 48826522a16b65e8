/*
 * Sends command bytes through a pipe with write(), retrying when a signal interrupts, and clears
 * O_NONBLOCK on request.
 */
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/command_channel.h"
#include "platform/command_channel_system.h"

int send_command_byte(int channel, char command, int* error_code)
{
    ssize_t written;
    do {
        written = write(channel, &command, 1);
    } while (written < 0 && errno == EINTR);
    // A result of 0 sets no errno, so EIO is reported instead.
    if (written != 1)
        return fail_with_error(written < 0 ? errno : EIO, error_code);
    return 0;
}

int set_command_channel_blocking(int channel, int* error_code)
{
    const int flags = fcntl(channel, F_GETFL);
    if (flags < 0 || fcntl(channel, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return fail_with_error(errno, error_code);
    return 0;
}

int closed_channel_error()
{
    return EBADF;
}
