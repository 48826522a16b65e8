#include "session/session_run.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Once the user has pressed disconnect, the window shows Disconnected at once
// (the disconnect slot reports it) while the attempt winds down. The worker
// then reports nothing more, except a last Disconnected when a state of its
// own may have reached the window after the slot's.
class StateReport {
public:
    explicit StateReport(SessionSteps& steps) : steps_(steps) {}

    void connecting() { report(&SessionSteps::report_connecting); }
    void connected() { report(&SessionSteps::report_connected); }
    // `reason`: why the session ended, for the window to show.
    void end(const QString& reason)
    {
        if (!steps_.cancelled() || overtaken_)
            steps_.report_disconnected(reason);
    }

private:
    void report(void (SessionSteps::*state)())
    {
        if (steps_.cancelled())
            return;
        (steps_.*state)();
        // Cancelled in the meantime: the slot's Disconnected may have come first.
        overtaken_ = steps_.cancelled();
    }

    SessionSteps& steps_;
    bool overtaken_ = false;
};

}  // namespace

void run_session(SessionSteps& steps)
{
    StateReport state(steps);
    state.connecting();

    // Two failures get one more attempt each: a login the gateway refused in
    // batch mode (then the user answers the forms), and a connection the
    // gateway dropped while the user was reading the question about its new
    // key (the key is pinned now, so the next attempt asks nothing). A cancel,
    // a network, TLS or proxy error, or a refused key ends the attempt.
    const bool batch = steps.batch_mode();
    bool batch_retried = false;
    bool key_retried = false;
    int rc = steps.establish();
    while (rc != 0 && !steps.cancelled()) {
        if (batch && !batch_retried && steps.login_refused()) {
            batch_retried = true;
            steps.set_aside_saved_login();
            steps.log(tr("Authentication failed in batch mode, retrying with batch mode disabled"), true);
        } else if (!key_retried && steps.lost_after_new_key()) {
            key_retried = true;
            steps.log(
                tr("The gateway closed the connection while its key was being checked; connecting again"),
                true);
        } else {
            break;
        }
        steps.reset_connection();
        rc = steps.establish();
    }

    if (rc != 0) {
        // After the user's own disconnect the window already says Disconnected.
        steps.log(steps.last_error(), !steps.cancelled());
    } else {
        // A reason left by a refused first attempt is not this session's.
        steps.clear_last_error();
        if (steps.setup_dtls() != 0)
            steps.log(steps.last_error(), true);
        steps.publish_connection();
        state.connected();
        // A secret the user typed that could not be protected is said, not dropped silently.
        QString save_error;
        if (steps.save_profile(save_error) != 0)
            steps.log(save_error, true);
        steps.run_mainloop();
    }

    // Ended by the user (disconnect, or a prompt cancelled: 1): no failure to
    // tell. The time limit cancels the same way, but that is a failure.
    const bool user_ended = steps.cancelled() || (rc == 1 && !steps.time_limit_expired());
    state.end(user_ended ? QString() : steps.last_error());
}
