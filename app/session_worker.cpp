/*
 * Adapts one VPN session object and the main window to the step interface that run_session drives,
 * so the order of the steps is decided there and not here. Most steps forward to the session
 * object or its profile, while the cancel flag and the connection texts live in the window. The
 * worker function builds the adapter, runs the session and frees the session object.
 */
#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "profiles/server_profile.h"
#include "session/openconnect_api.h"
#include "session/session_run.h"
#include "session/vpn_info.h"

// The session's rules (session/session_run.h) over the session object and
// the window it reports to.
class SessionWorkerSteps : public SessionSteps {
public:
    SessionWorkerSteps(VpnInfo* vpn, MainWindow* window) : vpn_(vpn), window_(window) {}

    bool cancelled() const override { return window_->session_cancelled_; }
    bool batch_mode() const override { return !vpn_->profile->password().isEmpty(); }

    int establish() override { return vpn_->establish(); }
    bool login_refused() const override { return vpn_->login_refused; }
    bool lost_after_new_key() const override { return vpn_->lost_after_new_key; }
    bool time_limit_expired() const override { return vpn_->watchdog->expired(); }
    void reset_connection() override { openconnect_reset_ssl(vpn_->handle); }
    void set_aside_saved_login() override { vpn_->profile->set_aside_saved_login(); }

    QString last_error() const override { return vpn_->last_error; }
    void clear_last_error() override { vpn_->last_error.clear(); }
    int setup_dtls() override { return vpn_->setup_dtls(); }
    void publish_connection() override
    {
        // Fresh texts: the readers leave what the library does not give untouched,
        // and the window's are the last session's.
        QString dns, ipv4, ipv6, cstp, dtls;
        vpn_->read_ip_info(dns, ipv4, ipv6);
        vpn_->read_ciphers(cstp, dtls);
        // Read by the window only once Connected has arrived.
        window_->dns_ = dns;
        window_->ipv4_ = ipv4;
        window_->ipv6_ = ipv6;
        window_->dtls_cipher_ = dtls;
        window_->cstp_cipher_ = cstp;
    }
    // Any nonzero result from the profile becomes -1 with its message in error; on success error
    // is left as it was.
    int save_profile(QString& error) override
    {
        if (vpn_->profile->save() == 0)
            return 0;
        error = vpn_->profile->last_error();
        return -1;
    }
    void run_mainloop() override { vpn_->run_mainloop(); }

    void log(const QString& text, bool notify) override { vpn_->ui.log(text, notify); }
    void report_connecting() override { vpn_->ui.report_state(Connecting); }
    void report_connected() override { vpn_->ui.report_state(Connected); }
    void report_disconnected(const QString& reason) override { vpn_->ui.report_disconnected(reason); }

private:
    VpnInfo* const vpn_;
    MainWindow* const window_;
};

void session_worker(VpnInfo* vpn, MainWindow* window)
{
    // The watchdog gets the address of the window's atomic flag, not a copy, so a cancel set by
    // term_thread during the session is visible through it.
    vpn->watchdog->set_cancel_flag(&window->session_cancelled_);
    SessionWorkerSteps steps(vpn, window);
    run_session(steps);
    // Must follow run_session, since steps still points at vpn. The future finishes only after
    // this, so the window's destructor also waits for this cleanup.
    delete vpn;
}
