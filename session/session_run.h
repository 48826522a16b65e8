#pragma once

#include <QString>

// One session as the worker runs it, seen from its rules: the attempts to
// connect and which failures are tried again, what is logged and saved, and
// the states the window is told. The program's steps are the session object
// and the main window (app/session_worker.cpp); tests script their own.
class SessionSteps {
public:
    virtual ~SessionSteps() = default;

    // The user has ended the session (disconnect, quitting); read at each step.
    virtual bool cancelled() const = 0;
    // A password is loaded only for a profile in batch mode.
    virtual bool batch_mode() const = 0;

    // Certificates, cookie (login forms, gateway key), CSTP channel and TUN
    // device: 0 when the tunnel is up, else the library's result with
    // last_error() set. 1: a prompt was cancelled, or the time limit cancelled.
    virtual int establish() = 0;
    // How the last failed establish() ended: the gateway refused the login; the
    // user accepted a new gateway key and the connection was lost before any
    // login form; the time limit of a step ran out.
    virtual bool login_refused() const = 0;
    virtual bool lost_after_new_key() const = 0;
    virtual bool time_limit_expired() const = 0;
    // Before a new attempt: the library's TLS session starts afresh.
    virtual void reset_connection() = 0;
    // The batch-mode password and group stay out of the next attempt, and are
    // not saved unless the user types them again.
    virtual void set_aside_saved_login() = 0;

    virtual QString last_error() const = 0;
    virtual void clear_last_error() = 0;
    virtual int setup_dtls() = 0;  // 0, or the library's result (not fatal)
    // Addresses and ciphers, for the window to show once Connected arrives.
    virtual void publish_connection() = 0;
    // 0, or -1 with `error` set.
    virtual int save_profile(QString& error) = 0;
    virtual void run_mainloop() = 0;  // returns when the session is over, last_error() set

    // `notify`: also shown in the status bar.
    virtual void log(const QString& text, bool notify) = 0;
    virtual void report_connecting() = 0;
    virtual void report_connected() = 0;
    // Disconnected, with why the session ended (empty when the user ended it).
    virtual void report_disconnected(const QString& reason) = 0;
};

// Connects, retries what is worth a retry, runs the session to its end and
// reports Disconnected (unless the user's disconnect already did).
void run_session(SessionSteps& steps);
