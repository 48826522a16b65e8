/*
 * Guards a session's descriptor with a mutex, so that close() waits for a send() in progress and
 * later sends fail.
 */
#include "platform/command_channel.h"

#include "platform/command_channel_system.h"

int fail_with_error(int code, int* error_code)
{
    if (error_code)
        *error_code = code;
    return -1;
}

CommandChannel::CommandChannel(int descriptor) : descriptor_(descriptor) {}

int CommandChannel::send(char command, int* error_code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (descriptor_ == -1)
        return fail_with_error(closed_channel_error(), error_code);
    return send_command_byte(descriptor_, command, error_code);
}

void CommandChannel::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only forgets the number; freeing the descriptor is left to its owner.
    descriptor_ = -1;
}
