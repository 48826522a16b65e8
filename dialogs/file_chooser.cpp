/*
 * Settles the start folder first, so that the recorded request carries it, then takes a preset
 * answer or runs Qt's chooser.
 */
#include "dialogs/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "profiles/tls_text.h"

QString FileChooser::open_file(QWidget* parent, const QString& caption, const QString& filter,
                               const QString& chosen)
{
    const QString folder = start_folder(chosen);
    QString answer;
    if (take_preset_answer(Record{parent, caption, filter, folder}, answer))
        return answer;
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString FileChooser::start_folder(const QString& chosen)
{
    if (!chosen.isEmpty() && !is_credential_url(chosen)) {
        const QFileInfo file(chosen);
        // A relative path would depend on the working directory. The file itself may be gone, as
        // long as its folder remains.
        if (file.isAbsolute() && file.dir().exists())
            return file.dir().absolutePath();
    }
    return QDir::homePath();
}
