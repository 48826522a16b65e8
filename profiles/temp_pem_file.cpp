#include "temp_pem_file.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

namespace {

// The names of the files alive in this process.
QMutex live_mutex;
QSet<QString> live_files;

}  // namespace

TempPemFile::~TempPemFile()
{
    QMutexLocker lock(&live_mutex);
    live_files.remove(file_.fileName());
}

void remove_all_temp_pem_files()
{
    QMutexLocker lock(&live_mutex);
    for (const QString &name : live_files)
        QFile::remove(name);
    live_files.clear();
}

int TempPemFile::write(const QString &pattern, const QByteArray &pem, QString &name)
{
    name = pattern;
    if (file_.fileName().isEmpty())
        file_.setFileTemplate(QDir::tempPath() + QLatin1Char('/') + pattern);
    // The first open creates the file (mode 0600); later ones reopen it.
    if (!file_.open())
        return -1;
    file_.close();
    {
        QMutexLocker lock(&live_mutex);
        live_files.insert(file_.fileName());
    }
    // Unbuffered, so no copy of a key stays behind in a write buffer.
    QFile out(file_.fileName());
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && out.write(pem) == pem.size();
    out.close();
    if (!ok)
        return -1;
    name = file_.fileName();
    return 0;
}
