#pragma once

#include <QFutureWatcher>
#include <QTimer>

#include "app/mainwindow.h"
#include "platform/command_channel.h"

// A channel over `descriptor`, as a session would hand to the window.
inline std::shared_ptr<CommandChannel> channel_on(int descriptor)
{
    return std::make_shared<CommandChannel>(descriptor);
}

// Reaches the window's private state and slots, for the window's tests, the
// lab window and the benchmarks that drive it.
class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow* window) : w_(window) {}

    std::shared_ptr<CommandChannel>& command_channel() { return w_->command_channel_; }
    bool& minimize_on_connect() { return w_->minimize_on_connect_; }
    QTimer* stats_timer() { return w_->stats_timer_; }
    QTimer* blink_timer() { return w_->blink_timer_; }
    QFutureWatcher<void>& session_watcher() { return w_->session_watcher_; }
    QString& session_profile() { return w_->session_profile_; }
    std::atomic<bool>& session_cancelled() { return w_->session_cancelled_; }
    void update_profile_buttons() { w_->update_profile_buttons(); }
    QSystemTrayIcon* tray_icon() { return w_->tray_icon_; }
    QAction* minimize_action() { return w_->minimize_action_; }
    QAction* restore_action() { return w_->restore_action_; }
    QAction* quit_action() { return w_->quit_action_; }

    void set_connection_texts(const QString& dns, const QString& ipv4, const QString& ipv6,
                              const QString& cstp, const QString& dtls)
    {
        w_->dns_ = dns;
        w_->ipv4_ = ipv4;
        w_->ipv6_ = ipv6;
        w_->cstp_cipher_ = cstp;
        w_->dtls_cipher_ = dtls;
    }

    // Tests with a window manager: drop the native window (made anew at the next show).
    void renew_native_window() { w_->destroy(); }

    void change_status(int state) { w_->changeStatus(state); }
    void blink() { w_->blink_ui(); }
    void icon_activated(QSystemTrayIcon::ActivationReason reason) { w_->iconActivated(reason); }
    void connect_clicked() { w_->on_connectBtn_clicked(); }
    void disconnect_clicked() { w_->on_disconnectBtn_clicked(); }
    void request_update_stats() { w_->request_update_stats(); }
    void clear_log() { w_->clear_log(); }

private:
    MainWindow* w_;
};
