#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "session/session_ui.h"

// A SessionUi for tests: keeps the log lines and every question asked, and
// answers from a queue (an answer with ok false is a cancel; an empty queue
// cancels too, so a test that forgot an answer cannot hang).
class RecordingUi : public SessionUi {
public:
    struct Question {
        QString kind;  // "text", "password", "item" or "key"
        QString title;
        QString label;
        QStringList items;
        QString details;
        QString accept_caption;
    };
    struct Answer {
        bool ok;
        QString text;
    };

    QStringList lines;
    QList<Question> questions;
    QList<Answer> answers;

    void answer(const QString& text) { answers.append({true, text}); }
    void cancel() { answers.append({false, QString()}); }

    void log(const QString& text) override { lines.append(text); }

    bool ask_text(const QString& title, const QString& label, bool hidden, QString& text) override
    {
        questions.append({hidden ? "password" : "text", title, label, {}, {}, {}});
        return next(text);
    }
    bool ask_item(const QString& title, const QString& label, const QStringList& items,
                  QString& text) override
    {
        questions.append({"item", title, label, items, {}, {}});
        return next(text);
    }
    bool ask_peer_key(const QString& text, const QString& informative, const QString& accept_caption,
                      const QString& details) override
    {
        questions.append({"key", text, informative, {}, details, accept_caption});
        QString ignored;
        return next(ignored);
    }

private:
    bool next(QString& text)
    {
        if (answers.isEmpty())
            return false;
        const Answer a = answers.takeFirst();
        text = a.text;
        return a.ok;
    }
};
