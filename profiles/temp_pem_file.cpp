/*
 * Keeps a process-wide set of live credential files under one mutex, so that an exit path can
 * destroy files whose owners are never destroyed. Each object registers its file from constructor
 * to destructor, and writes take the same lock, so removal never meets a half-done write.
 */
#include "profiles/temp_pem_file.h"

#include <QDir>
#include <QMutex>
#include <QSet>

namespace {

// The files alive in this process.
QMutex live_mutex;
QSet<PrivateTempFile*> live_files;

// "tmp-keyXXXXXX" -> "tmp-key": the six X are the file's unique part.
std::string prefix_of(const QString& pattern)
{
    QString prefix = pattern;
    if (prefix.endsWith(QLatin1String("XXXXXX")))
        prefix.chop(6);
    return prefix.toStdString();
}

}  // namespace

TempPemFile::TempPemFile()
{
    QMutexLocker lock(&live_mutex);
    live_files.insert(&file_);
}

TempPemFile::~TempPemFile()
{
    QMutexLocker lock(&live_mutex);
    // Unregistered under the lock, so remove_all_temp_pem_files() can't follow a pointer to a dead
    // object.
    live_files.remove(&file_);
    file_.destroy();
}

void remove_all_temp_pem_files()
{
    QMutexLocker lock(&live_mutex);
    // Entries stay registered: an owner destroyed later calls destroy() again.
    for (PrivateTempFile* file : live_files)
        file->destroy();
}

int remove_stale_temp_pem_files()
{
    // Must match what prefix_of() makes of the patterns passed to write(), or leftovers are not
    // found.
    return remove_stale_private_files(QFile::encodeName(QDir::tempPath()).toStdString(),
                                      {"tmp-cert", "tmp-key"});
}

int TempPemFile::write(const QString& pattern, const QByteArray& pem, QString& name)
{
    name = pattern;
    QMutexLocker lock(&live_mutex);
    if (file_.write(QFile::encodeName(QDir::tempPath()).toStdString(), prefix_of(pattern), pem.constData(),
                    std::size_t(pem.size())) != 0)
        return -1;
    name = QFile::decodeName(QByteArray::fromStdString(file_.path()));
    return 0;
}
