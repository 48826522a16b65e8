#include "app/mainwindow.h"

#include "session/openconnect_api.h"

#include <atomic>

#include "app/connection_state.h"
#include "profiles/server_profile.h"
#include "session/vpn_info.h"

namespace {

// Once the user has pressed disconnect, the window shows Disconnected at once
// (the disconnect slot reports it) while the attempt winds down. The worker
// then reports nothing more, except a last Disconnected when a state of its
// own may have reached the window after the slot's.
class StateReport {
public:
    StateReport(WindowUi& ui, const std::atomic<bool>& cancelled) : ui(ui), cancelled(cancelled) {}

    void report(int state)
    {
        if (cancelled)
            return;
        ui.report_state(state);
        // Cancelled in the meantime: the slot's Disconnected may have come first.
        overtaken = cancelled;
    }
    // `reason`: why the session ended, for the window to show.
    void report_end(const QString& reason)
    {
        if (!cancelled || overtaken)
            ui.report_disconnected(reason);
    }

private:
    WindowUi& ui;
    const std::atomic<bool>& cancelled;
    bool overtaken = false;
};

}  // namespace

void session_worker(VpnInfo* vpn, MainWindow* window)
{
    WindowUi& ui = vpn->ui;
    ServerProfile* profile = vpn->profile;
    StateReport state(ui, window->session_cancelled);
    vpn->watchdog->set_cancel_flag(&window->session_cancelled);
    state.report(Connecting);

    // A password is loaded only for a profile in batch mode. Two failures get
    // one more attempt each: a login the gateway refused in batch mode (then
    // the user answers the forms), and a connection the gateway dropped while
    // the user was reading the question about its new key (the key is pinned
    // now, so the next attempt asks nothing). A cancel, a network, TLS or proxy
    // error, or a refused key ends the attempt.
    const bool batch = !profile->password().isEmpty();
    bool batch_retried = false;
    bool key_retried = false;
    int rc = vpn->establish();
    while (rc != 0 && !window->session_cancelled) {
        if (batch && !batch_retried && vpn->login_refused) {
            batch_retried = true;
            profile->set_aside_saved_login();
            ui.log(MainWindow::tr("Authentication failed in batch mode, retrying with batch mode disabled"));
        } else if (!key_retried && vpn->lost_after_new_key) {
            key_retried = true;
            ui.log(MainWindow::tr("The gateway closed the connection while its key was being checked; connecting again"));
        } else {
            break;
        }
        openconnect_reset_ssl(vpn->handle);
        rc = vpn->establish();
    }

    if (rc != 0) {
        // After the user's own disconnect the window already says Disconnected.
        ui.log(vpn->last_error, !window->session_cancelled);
    } else {
        // A reason left by a refused first attempt is not this session's.
        vpn->last_error.clear();
        if (vpn->setup_dtls() != 0)
            ui.log(vpn->last_error);
        QString dns, ipv4, ipv6, cstp, dtls;
        vpn->read_ip_info(dns, ipv4, ipv6);
        vpn->read_ciphers(cstp, dtls);
        // Read by the window only once Connected has arrived.
        window->dns = dns;
        window->ipv4 = ipv4;
        window->ipv6 = ipv6;
        window->dtls_cipher = dtls;
        window->cstp_cipher = cstp;
        state.report(Connected);
        // A secret the user typed that could not be protected is said, not dropped silently.
        if (profile->save() != 0)
            ui.log(profile->last_error());
        vpn->run_mainloop();
    }

    // Ended by the user (disconnect, or a prompt cancelled: 1): no failure to
    // tell. The time limit cancels the same way, but that is a failure.
    const bool user_ended = window->session_cancelled || (rc == 1 && !vpn->watchdog->expired());
    state.report_end(user_ended ? QString() : vpn->last_error);
    delete vpn;
}
