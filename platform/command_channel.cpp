#include "platform/command_channel.h"

#include "platform/command_channel_system.h"

int fail_with_error(int code, int* error_code)
{
    if (error_code)
        *error_code = code;
    return -1;
}

CommandChannel::CommandChannel(int descriptor) : descriptor(descriptor) {}

int CommandChannel::send(char command, int* error_code)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (descriptor == -1)
        return fail_with_error(closed_channel_error(), error_code);
    return send_command_byte(descriptor, command, error_code);
}

void CommandChannel::close()
{
    std::lock_guard<std::mutex> lock(mutex);
    descriptor = -1;
}
