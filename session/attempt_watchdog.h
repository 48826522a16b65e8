#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Bounds the library's work on one connection attempt, which has no timeout of
// its own (a gateway that drops every packet takes minutes, one that never
// answers the TLS handshake holds it for 40 s, even after a cancel).
//
// While watching, a thread of its own looks every tenth of a second whether
// the library has been working for longer than the limit since the attempt
// started or the user last answered a question, or whether the user asked to
// stop (the cancel flag). It then stops the library twice over: the cancel
// command on the session's command channel, for the library's own waits, and
// the end of reading on the library's newest socket, for a TLS handshake,
// which waits without looking at the channel.
class AttemptWatchdog {
public:
    AttemptWatchdog(int command_channel, std::chrono::milliseconds limit);
    ~AttemptWatchdog();
    AttemptWatchdog(const AttemptWatchdog&) = delete;
    AttemptWatchdog& operator=(const AttemptWatchdog&) = delete;

    // Set by the GUI thread when the user pressed disconnect; may be null.
    void set_cancel_flag(const std::atomic<bool>* flag);

    // Worker thread: one attempt begins (its clock starts) and ends.
    void start();
    void stop();

    // Worker thread, inside the library's callbacks: a question to the user
    // is open (the clock stands still), and answered (the clock starts afresh).
    void pause();
    void resume();

    // Worker thread, from the library's socket callback: the socket the
    // library is about to connect. Ignored while not watching.
    void watch_socket(int socket);

    // True when the limit stopped the last attempt.
    bool expired() const;
    // True when the user asked to stop.
    bool cancelled() const;

    std::chrono::milliseconds limit() const { return limit_; }

    // Keeps the clock still for one scope (a callback that may ask the user).
    class Pause {
    public:
        explicit Pause(AttemptWatchdog& watchdog) : watchdog_(watchdog) { watchdog.pause(); }
        ~Pause() { watchdog_.resume(); }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        AttemptWatchdog& watchdog_;
    };

private:
    void run();
    void release_socket();

    const int command_channel_;
    const std::chrono::milliseconds limit_;
    const std::atomic<bool>* cancel_flag_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool watching_ = false;
    int paused_ = 0;
    bool expired_ = false;
    std::chrono::steady_clock::time_point deadline_;
    int socket_ = -1;  // our duplicate of the library's newest socket
};
