#include "file_chooser.h"

#include <QFileDialog>

namespace {
// GUI thread only, like the choosers themselves.
QList<QString> preset_answers;
QList<FileChooser::Record> seen;
}  // namespace

QString FileChooser::open_file(QWidget* parent, const QString& caption, const QString& filter)
{
    seen.append(Record{parent, caption, filter});
    if (!preset_answers.isEmpty())
        return preset_answers.takeFirst();
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void FileChooser::set_next_answer(const QString& path)
{
    preset_answers.append(path);
}

QList<FileChooser::Record> FileChooser::records()
{
    return seen;
}

void FileChooser::reset()
{
    preset_answers.clear();
    seen.clear();
}
