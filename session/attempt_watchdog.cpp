/*
 * Stops library work that runs too long or that the user cancelled, from a second thread that
 * polls once per tick. start() sets a deadline and launches run(), callbacks meanwhile pause the
 * clock or hand over sockets, and stop() ends and joins the thread. One mutex guards the state
 * they share.
 */
#include "session/attempt_watchdog.h"

#include "platform/command_channel.h"
#include "platform/socket_wakeup.h"
#include "session/openconnect_api.h"

namespace {
constexpr std::chrono::milliseconds tick(100);
}

AttemptWatchdog::AttemptWatchdog(int command_channel, std::chrono::milliseconds limit)
    : command_channel_(command_channel), limit_(limit)
{
}

AttemptWatchdog::~AttemptWatchdog()
{
    stop();
}

void AttemptWatchdog::set_cancel_flag(const std::atomic<bool>* flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_flag_ = flag;
}

void AttemptWatchdog::start()
{
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier run
    // is joined first.
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    watching_ = true;
    paused_ = 0;
    expired_ = false;
    deadline_ = std::chrono::steady_clock::now() + limit_;
    thread_ = std::thread([this] { run(); });
}

void AttemptWatchdog::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = false;
        release_socket();
    }
    // Done after the lock is released: run() needs the mutex to leave its wait, so a join under it
    // would deadlock.
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void AttemptWatchdog::pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++paused_;
}

void AttemptWatchdog::resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Pauses nest: after two pause() calls only the second resume() restarts the clock, with the
    // full limit. An extra resume() changes nothing.
    if (paused_ > 0 && --paused_ == 0)
        deadline_ = std::chrono::steady_clock::now() + limit_;
}

void AttemptWatchdog::watch_socket(int library_socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!watching_)
        return;
    release_socket();
    socket_ = duplicate_socket(library_socket);
}

bool AttemptWatchdog::expired() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}

bool AttemptWatchdog::cancelled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_flag_ && cancel_flag_->load();
}

void AttemptWatchdog::release_socket()
{
    if (socket_ != -1)
        close_socket_duplicate(socket_);
    socket_ = -1;
}

void AttemptWatchdog::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (watching_) {
        wake_.wait_for(lock, tick);
        if (!watching_)
            break;
        // Testing expired_ makes the command go out once per attempt. A pause holds back the
        // deadline but not the user's cancel below.
        if (!expired_ && !paused_ && std::chrono::steady_clock::now() >= deadline_) {
            expired_ = true;
            send_command_byte(command_channel_, OC_CMD_CANCEL, nullptr);
        }
        // Again on every tick: the library may open a new connection before
        // it reads the cancel command, and a socket still connecting is not
        // stopped by a shutdown.
        const bool cancelled = cancel_flag_ && cancel_flag_->load();
        if ((expired_ || cancelled) && socket_ != -1)
            shut_down_reading(socket_);
    }
}
