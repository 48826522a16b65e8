/*
 * Carries what a session reports and asks over to its main window. Log lines and library progress
 * both end in the window's append_log, with a flag telling whether the line is announced as well
 * as kept, while state changes go out as the window's signal. The questions share one pattern:
 * build a prompt on the window, show it, then take the result, whose bool goes back to the caller.
 */
#include "session/window_ui.h"

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "session/my_cert_msg_box.h"
#include "session/my_input_dialog.h"
#include "session/openconnect_api.h"

WindowUi::WindowUi(MainWindow* window) : window(window) {}

void WindowUi::log(const QString& text)
{
    log(text, true);
}

void WindowUi::log(const QString& text, bool notify)
{
    window->append_log(text, notify);
}

bool WindowUi::ask_text(const QString& title, const QString& label, bool hidden, QString& answer)
{
    MyInputDialog prompt(window, title, label, hidden ? QLineEdit::Password : QLineEdit::Normal);
    prompt.show();
    return prompt.result(answer);
}

bool WindowUi::ask_item(const QString& title, const QString& label, const QStringList& items, QString& answer)
{
    MyInputDialog prompt(window, title, label, items);
    prompt.show();
    return prompt.result(answer);
}

bool WindowUi::ask_peer_key(const QString& text, const QString& informative, const QString& accept_caption,
                            const QString& details)
{
    MyCertMsgBox prompt(window, text, informative, accept_caption, details);
    prompt.show();
    return prompt.result();
}

void WindowUi::progress(int level, const QString& text)
{
    // Once the user has disconnected, the window says so; what the ending
    // attempt still reports goes to the log only.
    window->append_log(text, level < PRG_DEBUG && !window->session_cancelled_);
}

void WindowUi::report_disconnected(const QString& reason)
{
    // Stored before the state is reported, so the reason is already there when a slot handles
    // Disconnected.
    window->set_disconnect_reason(reason);
    report_state(Disconnected);
}

void WindowUi::set_routing_script_running(bool running)
{
    window->session_in_routing_script_ = running;
}

void WindowUi::report_state(int state)
{
    emit window->vpn_status_changed_sig(state);
}
