#include "app/mainwindow.h"

#include "session/openconnect_api.h"

#include "app/connection_state.h"
#include "profiles/server_profile.h"
#include "session/session_run.h"
#include "session/vpn_info.h"

// The session's rules (session/session_run.h) over the session object and
// the window it reports to.
class SessionWorkerSteps : public SessionSteps {
public:
    SessionWorkerSteps(VpnInfo* vpn, MainWindow* window) : vpn(vpn), window(window) {}

    bool cancelled() const override { return window->session_cancelled; }
    bool batch_mode() const override { return !vpn->profile->password().isEmpty(); }

    int establish() override { return vpn->establish(); }
    bool login_refused() const override { return vpn->login_refused; }
    bool lost_after_new_key() const override { return vpn->lost_after_new_key; }
    bool time_limit_expired() const override { return vpn->watchdog->expired(); }
    void reset_connection() override { openconnect_reset_ssl(vpn->handle); }
    void set_aside_saved_login() override { vpn->profile->set_aside_saved_login(); }

    QString last_error() const override { return vpn->last_error; }
    void clear_last_error() override { vpn->last_error.clear(); }
    int setup_dtls() override { return vpn->setup_dtls(); }
    void publish_connection() override
    {
        QString dns, ipv4, ipv6, cstp, dtls;
        vpn->read_ip_info(dns, ipv4, ipv6);
        vpn->read_ciphers(cstp, dtls);
        // Read by the window only once Connected has arrived.
        window->dns = dns;
        window->ipv4 = ipv4;
        window->ipv6 = ipv6;
        window->dtls_cipher = dtls;
        window->cstp_cipher = cstp;
    }
    int save_profile(QString& error) override
    {
        if (vpn->profile->save() == 0)
            return 0;
        error = vpn->profile->last_error();
        return -1;
    }
    void run_mainloop() override { vpn->run_mainloop(); }

    void log(const QString& text, bool notify) override { vpn->ui.log(text, notify); }
    void report_connecting() override { vpn->ui.report_state(Connecting); }
    void report_connected() override { vpn->ui.report_state(Connected); }
    void report_disconnected(const QString& reason) override { vpn->ui.report_disconnected(reason); }

private:
    VpnInfo* const vpn;
    MainWindow* const window;
};

void session_worker(VpnInfo* vpn, MainWindow* window)
{
    vpn->watchdog->set_cancel_flag(&window->session_cancelled);
    SessionWorkerSteps steps(vpn, window);
    run_session(steps);
    delete vpn;
}
