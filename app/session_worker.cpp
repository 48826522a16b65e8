#include "mainwindow.h"

#include <openconnect.h>

#include "connection_state.h"
#include "server_profile.h"
#include "vpn_info.h"

void session_worker(VpnInfo* vpn, MainWindow* window)
{
    WindowUi& ui = vpn->ui;
    ServerProfile* profile = vpn->profile;
    ui.report_state(Connecting);

    // A password is loaded only for a profile in batch mode. When the saved
    // credentials are refused, try once more with the user answering the forms;
    // a failure after that ends the attempt.
    const bool batch = !profile->password().isEmpty();
    int rc = vpn->establish();
    // Only a refused login is retried: not a cancelled one (disconnect pressed,
    // a prompt cancelled), nor one that failed after the gateway had accepted
    // the credentials and given its cookie.
    const bool refused = rc != 1 && !window->session_cancelled && !openconnect_get_cookie(vpn->handle);
    if (rc != 0 && batch && refused) {
        profile->set_aside_saved_login();
        ui.log(MainWindow::tr("Authentication failed in batch mode, retrying with batch mode disabled"));
        openconnect_reset_ssl(vpn->handle);
        vpn->auth_form.reset();
        rc = vpn->establish();
    }

    if (rc != 0) {
        ui.log(vpn->last_error);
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
        ui.report_state(Connected);
        profile->save();
        vpn->run_mainloop();
    }

    // Ended by the user (disconnect, or a prompt cancelled: 1): no failure to tell.
    ui.report_disconnected(window->session_cancelled || rc == 1 ? QString() : vpn->last_error);
    delete vpn;
}
