#pragma once

#include <atomic>
#include <memory>

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

class CommandChannel;
class QAction;
class QLabel;
class QMenu;
class QSettings;
class QTimer;
class VpnInfo;
struct oc_stats;

namespace Ui {
class MainWindow;
}

// The one main window: connection tab with the traffic light and the profile
// chooser, the connection details tab, the about tab, and the tray icon.
//
// Threads: the window lives on the GUI thread. The session worker reaches it
// only through append_log(), publish_stats(), the three signals (all connected
// queued to the window's own slots) and the five connection texts, which it
// writes before it reports Connected.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Borrows the process's settings store and fills the profile chooser.
    void set_settings(QSettings* settings);

    // Adds a timestamped line to the log; any thread. With notify the line is
    // also announced through log_changed (status bar, open log viewer).
    void append_log(const QString& text, bool notify = true);

    // A copy of the kept log lines, taken under the log mutex.
    QStringList log_lines() const;

    // Worker thread: formats the session counters and sends them to the window.
    void publish_stats(const struct oc_stats* stats, QString dtls_cipher);

    // Any thread, before Disconnected is reported: why the session ended,
    // shown with the Disconnected state (status bar, tray balloon).
    void set_disconnect_reason(const QString& reason);

    void setVisible(bool visible) override;

    // Shows the window, from the tray or from a minimized state, on top.
    void bring_to_front();

signals:
    void log_changed(QString val);
    void stats_changed_sig(QString, QString, QString);
    void vpn_status_changed_sig(int);
    void timeout();

private slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void statsChanged(QString sent, QString received, QString dtls_cipher);
    void writeProgressBar(QString str);
    void changeStatus(int state);
    void blink_ui();
    void clear_logdialog();
    void clear_log();
    void request_update_stats();
    void on_disconnectBtn_clicked();
    void on_connectBtn_clicked();
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void closeEvent(QCloseEvent* bar) override;
    void on_pushButton_3_clicked();

private:
    void create_tray();
    // The tray icon is shown and a tray host shows it: the host (part of the
    // desktop) may have gone away since the icon was made.
    bool tray_shown() const;
    // Hides the window when there is a tray to bring it back from.
    void hide_to_tray();
    // Tray click: shows a hidden window, hides a visible one.
    void toggle_from_tray();
    // Refills comboBox with the stored profile names, first one selected.
    void reload_profiles();
    // Whether the running session uses the profile `name`.
    bool profile_in_use(const QString& name) const;
    static QString profile_in_use_text();
    // Edit and Delete are off for the profile of the running session.
    void update_profile_buttons();
    // Closes and forgets an open log viewer (used when the window closes).
    void close_log_viewer();
    void set_tray_picture(const QString& path);
    // The state and the profile it concerns, in a few words (status bar, tray tooltip).
    void show_state_summary(int state);

    friend void session_worker(VpnInfo* vpn, MainWindow* window);
    friend class SessionWorkerSteps;
    friend void term_thread(MainWindow* window, std::shared_ptr<CommandChannel>* channel);
    friend class MainWindowProbe;
    friend class WindowUi;

    // The running session's command channel; null when there is none.
    std::shared_ptr<CommandChannel> command_channel_;
    // Set when the cancel command was sent to the running session (GUI thread);
    // read by its worker, and by the status display (a late Connected).
    std::atomic<bool> session_cancelled_{false};
    // Set by the worker while the routing script sets the tunnel up: at quit
    // the window waits for it, as only the session's end takes that down.
    std::atomic<bool> session_in_routing_script_{false};
    // Taken from the profile when a connection starts.
    bool minimize_on_connect_;
    Ui::MainWindow* ui_;
    QSettings* settings_;  // owned by main()

    mutable QMutex log_mutex_;
    QStringList log_;
    QString disconnect_reason_;  // under log_mutex_

    QTimer* stats_timer_;
    QTimer* blink_timer_;
    QFutureWatcher<void> session_watcher_;
    // The profile the current (or last) session was started with.
    QString session_profile_;

    // Written by the worker before it reports Connected.
    QString dns_;
    QString ipv4_;
    QString ipv6_;
    QString cstp_cipher_;
    QString dtls_cipher_;

    QLabel* state_label_;         // permanent, right of the status bar
    QSystemTrayIcon* tray_icon_;  // null without a system tray
    QMenu* tray_menu_;
    QAction* minimize_action_;
    QAction* restore_action_;
    QAction* quit_action_;
};

// Runs one connection on a pool thread; takes ownership of vpn.
void session_worker(VpnInfo* vpn, MainWindow* window);

// Sends the cancel command on *channel, forgets the channel (null) and pauses
// 200 ms. With no channel it only reports Disconnected. GUI thread.
void term_thread(MainWindow* window, std::shared_ptr<CommandChannel>* channel);
