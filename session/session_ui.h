#pragma once

#include <QString>
#include <QStringList>

// What a session's callbacks need from the person at the screen: a log to write
// to, and one question at a time. The window's implementation (WindowUi) asks
// through the cross-thread prompts; tests answer the questions themselves.
class SessionUi {
public:
    virtual ~SessionUi() = default;

    virtual void log(const QString& text) = 0;

    // A line of text, shown as typed or hidden (a secret). False when the user cancelled.
    virtual bool ask_text(const QString& title, const QString& label, bool hidden, QString& answer) = 0;
    // One entry of `items`, or whatever the user typed instead. False when cancelled.
    virtual bool ask_item(const QString& title, const QString& label, const QStringList& items,
                          QString& answer) = 0;
    // The gateway key question. True only when the user accepted.
    virtual bool ask_peer_key(const QString& text, const QString& informative, const QString& accept_caption,
                              const QString& details) = 0;
};
