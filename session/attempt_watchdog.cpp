#include "session/attempt_watchdog.h"

#include "platform/command_channel.h"
#include "platform/socket_wakeup.h"

#include "session/openconnect_api.h"

namespace {
constexpr std::chrono::milliseconds tick(100);
}

AttemptWatchdog::AttemptWatchdog(int command_channel, std::chrono::milliseconds limit)
    : command_channel(command_channel), limit_(limit)
{
}

AttemptWatchdog::~AttemptWatchdog()
{
    stop();
}

void AttemptWatchdog::set_cancel_flag(const std::atomic<bool>* flag)
{
    std::lock_guard<std::mutex> lock(mutex);
    cancel_flag = flag;
}

void AttemptWatchdog::start()
{
    stop();
    std::lock_guard<std::mutex> lock(mutex);
    watching = true;
    paused = 0;
    expired_ = false;
    deadline = std::chrono::steady_clock::now() + limit_;
    thread = std::thread([this] { run(); });
}

void AttemptWatchdog::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        watching = false;
        release_socket();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void AttemptWatchdog::pause()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++paused;
}

void AttemptWatchdog::resume()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (paused > 0 && --paused == 0)
        deadline = std::chrono::steady_clock::now() + limit_;
}

void AttemptWatchdog::watch_socket(int library_socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!watching)
        return;
    release_socket();
    socket = duplicate_socket(library_socket);
}

bool AttemptWatchdog::expired() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return expired_;
}

bool AttemptWatchdog::cancelled() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return cancel_flag && cancel_flag->load();
}

void AttemptWatchdog::release_socket()
{
    if (socket != -1)
        close_socket_duplicate(socket);
    socket = -1;
}

void AttemptWatchdog::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (watching) {
        wake.wait_for(lock, tick);
        if (!watching)
            break;
        if (!expired_ && !paused && std::chrono::steady_clock::now() >= deadline) {
            expired_ = true;
            send_command_byte(command_channel, OC_CMD_CANCEL, nullptr);
        }
        // Again on every tick: the library may open a new connection before
        // it reads the cancel command, and a socket still connecting is not
        // stopped by a shutdown.
        const bool cancelled = cancel_flag && cancel_flag->load();
        if ((expired_ || cancelled) && socket != -1)
            shut_down_reading(socket);
    }
}
