/*
 * Does the three operations with plain POSIX calls; a duplicate is closed on exec.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_wakeup.h"

int duplicate_socket(int socket)
{
    return fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void shut_down_reading(int socket)
{
    shutdown(socket, SHUT_RD);
}

void close_socket_duplicate(int socket)
{
    close(socket);
}
