#pragma once

#include <QMessageBox>
#include <QString>

#include "dialogs/preset_answers.h"

// What a box looked like when it came through.
struct MessageBoxRecord {
    QString title;
    QString text;
    QString informative_text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QString ok_text;  // text of the Ok button, when it has one
};

// Every modal message box of the program runs through here, so that tests can
// answer boxes without showing them: a preset answer is returned in place of
// running the box, and each box that comes through is recorded.
class MessageBox : public PresetAnswers<QMessageBox::StandardButton, MessageBoxRecord> {
public:
    using Record = MessageBoxRecord;

    // Runs `box` modally, or returns the next preset answer without showing it.
    // The result is the box's StandardButton value, as QMessageBox::exec().
    static int exec(QMessageBox& box);

    // An information box with a single Ok button and no default button.
    static int information(QWidget* parent, const QString& title, const QString& text);
    // A confirmation: a box without parent, title or icon, with Ok relabelled
    // `action` and Cancel as the default button. True when the answer is Ok.
    static bool confirm(const QString& text, const QString& action);
};
