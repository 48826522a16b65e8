#pragma once

#include "platform/command_channel.h"
#include "app/mainwindow.h"

#include <QFutureWatcher>
#include <QTimer>

// A channel over `descriptor`, as a session would hand to the window.
inline std::shared_ptr<CommandChannel> channel_on(int descriptor)
{
    return std::make_shared<CommandChannel>(descriptor);
}

// Reaches the window's private state and slots, for the window's tests, the
// lab window and the benchmarks that drive it.
class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow* window) : w(window) {}

    std::shared_ptr<CommandChannel>& command_channel() { return w->command_channel; }
    bool& minimize_on_connect() { return w->minimize_on_connect; }
    QTimer* stats_timer() { return w->stats_timer; }
    QTimer* blink_timer() { return w->blink_timer; }
    QFutureWatcher<void>& session_watcher() { return w->session_watcher; }
    QString& session_profile() { return w->session_profile; }
    std::atomic<bool>& session_cancelled() { return w->session_cancelled; }
    void update_profile_buttons() { w->update_profile_buttons(); }
    QSystemTrayIcon* tray_icon() { return w->tray_icon; }
    QAction* minimize_action() { return w->minimize_action; }
    QAction* restore_action() { return w->restore_action; }
    QAction* quit_action() { return w->quit_action; }

    void set_connection_texts(const QString& dns, const QString& ipv4, const QString& ipv6, const QString& cstp,
                              const QString& dtls)
    {
        w->dns = dns;
        w->ipv4 = ipv4;
        w->ipv6 = ipv6;
        w->cstp_cipher = cstp;
        w->dtls_cipher = dtls;
    }

    // Tests with a window manager: drop the native window (made anew at the next show).
    void renew_native_window() { w->destroy(); }

    void change_status(int state) { w->changeStatus(state); }
    void blink() { w->blink_ui(); }
    void icon_activated(QSystemTrayIcon::ActivationReason reason) { w->iconActivated(reason); }
    void connect_clicked() { w->on_connectBtn_clicked(); }
    void disconnect_clicked() { w->on_disconnectBtn_clicked(); }
    void request_update_stats() { w->request_update_stats(); }
    void clear_log() { w->clear_log(); }

private:
    MainWindow* w;
};
