#include "dialogs/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "profiles/tls_text.h"

namespace {
// GUI thread only, like the choosers themselves.
QList<QString> preset_answers;
QList<FileChooser::Record> seen;
}  // namespace

QString FileChooser::open_file(QWidget* parent, const QString& caption, const QString& filter,
                               const QString& chosen)
{
    const QString folder = start_folder(chosen);
    seen.append(Record{parent, caption, filter, folder});
    if (!preset_answers.isEmpty())
        return preset_answers.takeFirst();
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString FileChooser::start_folder(const QString& chosen)
{
    if (!chosen.isEmpty() && !is_credential_url(chosen)) {
        const QFileInfo file(chosen);
        if (file.isAbsolute() && file.dir().exists())
            return file.dir().absolutePath();
    }
    return QDir::homePath();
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
