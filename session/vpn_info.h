#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "auth_form_handler.h"
#include "routing_script.h"
#include "window_ui.h"

class CommandChannel;
class MainWindow;
class ServerProfile;
struct openconnect_info;

// One connection attempt: the VPN library's session handle, the profile in use
// and the window to report to. Created on the GUI thread by the connect button;
// from then on used and finally deleted by the session worker only. The library's
// callbacks get this object as their private data.
class VpnInfo {
public:
    // Takes ownership of `profile`. When the library gives no session or no command
    // channel, command_socket stays -1 and the object is only good for deleting.
    VpnInfo(const QString& user_agent, ServerProfile* profile, MainWindow* main_window);
    ~VpnInfo();
    VpnInfo(const VpnInfo&) = delete;
    VpnInfo& operator=(const VpnInfo&) = delete;

    int parse_url(const char* url);
    // Certificates, cookie (login forms, gateway key), CSTP channel, TUN device
    // and routing script. 0 when the tunnel is up, else the library's result
    // with last_error set.
    int establish();
    int setup_dtls();          // 0, or the library's result (not fatal)
    void run_mainloop();       // returns when the session is over, with last_error set
    void read_ip_info(QString& dns, QString& ipv4, QString& ipv6);
    void read_ciphers(QString& cstp, QString& dtls);

    QString last_error;
    MainWindow* main_window;
    ServerProfile* profile;
    struct openconnect_info* handle = nullptr;
    WindowUi ui;
    AuthFormHandler auth_form;   // its counters are the state of the login forms
    int command_socket = -1;     // write end of the library's command channel; the library closes it
    // The same channel for those who steer the session; closed before the library frees it.
    std::shared_ptr<CommandChannel> command_channel;
    bool pin_unanswered = false; // the last PKCS #11 PIN request was cancelled or refused
    QByteArray token_handed_over; // SHA-256 of the stored token text the library holds; empty: none

private:
    int setup_tun_device();
    void copy_script_log();

    RoutingScript routing_script;
};
