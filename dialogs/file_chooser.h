#pragma once

#include <QString>

#include "dialogs/preset_answers.h"

class QWidget;

// What a file chooser was asked with.
struct FileChooserRecord {
    QWidget* parent = nullptr;
    QString caption;
    QString filter;
    QString start_folder;
};

// Every "open file" chooser of the dialogs runs through here, so that tests can
// answer it without showing it: a preset answer (an empty path is a cancel) is
// returned in place of running the chooser, and each request is recorded.
class FileChooser : public PresetAnswers<QString, FileChooserRecord> {
public:
    using Record = FileChooserRecord;

    // QFileDialog::getOpenFileName, started in start_folder(chosen), no options;
    // or the next preset answer. `chosen` is what the field holds. Empty when
    // the user cancels.
    static QString open_file(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& chosen);

    // The folder of the file already chosen when there is one, else the user's
    // home folder; never the working directory, which a started program does
    // not choose.
    static QString start_folder(const QString& chosen);
};
