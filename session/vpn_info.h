#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "session/attempt_watchdog.h"
#include "session/auth_form_handler.h"
#include "session/routing_script.h"
#include "session/window_ui.h"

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

    // 0, or the library's result with last_error set.
    int parse_url(const char* url);
    // Certificates, cookie (login forms, gateway key), CSTP channel, TUN device
    // and routing script, each wait for the gateway bounded by the watchdog
    // (the routing script is not). 0 when the tunnel is up, else the library's result with
    // last_error set (a plain reason where the library's result has none).
    int establish();
    int setup_dtls();     // 0, or the library's result (not fatal)
    void run_mainloop();  // returns when the session is over, with last_error set
    void read_ip_info(QString& dns, QString& ipv4, QString& ipv6);
    void read_ciphers(QString& cstp, QString& dtls);

    QString last_error;
    MainWindow* main_window;  // the statistics go to it; log lines and questions through ui
    ServerProfile* profile;
    struct openconnect_info* handle = nullptr;
    WindowUi ui;                // the window to report to
    AuthFormHandler auth_form;  // its counters are the state of the login forms
    int command_socket = -1;    // write end of the library's command channel; the library closes it
    // The same channel for those who steer the session; closed before the library frees it.
    std::shared_ptr<CommandChannel> command_channel;
    bool pin_unanswered = false;                // the last PKCS #11 PIN request was cancelled or refused
    std::unique_ptr<AttemptWatchdog> watchdog;  // null without a command channel

    // How the last failed establish() ended, for the worker's choice of a retry:
    // the gateway refused the login; or the user accepted a new gateway key
    // and the connection was lost before any login form (the gateway does not
    // wait for long in the middle of its handshake).
    bool login_refused = false;
    bool lost_after_new_key = false;

    // Set by the callbacks during establish().
    bool new_key_accepted = false;
    QString certificate_refusal;  // the library's reason for a certificate the user or the pin refused
    QString library_error;        // the library's first error message in the current step
    // Progress callback: keeps the library's first error message of a step.
    void note_library_message(int level, const QString& text);
    QByteArray token_handed_over;  // SHA-256 of the stored token text the library holds; empty: none

private:
    int connection_sequence();
    // A step starts: forget the library's messages of the last one.
    void begin_step();
    // The failed step's text, with why it failed in plain words when known and
    // not shown already (`reason_shown`: by the gateway's form or the user).
    QString failure_text(const QString& step, bool reason_shown) const;
    int setup_tun_device();
    void copy_script_log();

    RoutingScript routing_script_;
    QString library_note_;  // the library's last info message
};
