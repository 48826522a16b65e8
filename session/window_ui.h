#pragma once

#include "session/session_ui.h"

class MainWindow;

// A session's way to its main window from the worker thread: log lines and state
// changes go through the window's thread-safe entry points, and questions
// through the cross-thread prompts.
class WindowUi : public SessionUi {
public:
    explicit WindowUi(MainWindow* window);

    void log(const QString& text) override;
    void log(const QString& text, bool notify);
    bool ask_text(const QString& title, const QString& label, bool hidden, QString& answer) override;
    bool ask_item(const QString& title, const QString& label, const QStringList& items,
                  QString& answer) override;
    bool ask_peer_key(const QString& text, const QString& informative, const QString& accept_caption,
                      const QString& details) override;

    // A library progress message: debug and trace chatter, and anything after
    // the user's disconnect, goes to the log only, not to the status bar.
    void progress(int level, const QString& text);
    void report_state(int state);  // a ConnectionState
    // The routing script is setting the tunnel up (or done): the window
    // waits for it when the program ends.
    void set_routing_script_running(bool running);
    // Reports Disconnected with the reason the session ended (empty when the
    // user ended it, or nothing went wrong).
    void report_disconnected(const QString& reason);

    MainWindow* const window;
};
