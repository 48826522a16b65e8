#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// A credential file for the VPN library: created on the first write in the user's
// temporary directory from a name pattern ("tmp-certXXXXXX", "tmp-keyXXXXXX"),
// readable and writable by the user only, rewritten in place by later writes and
// removed when this object goes.
class TempPemFile {
public:
    TempPemFile() = default;
    ~TempPemFile();
    TempPemFile(const TempPemFile &) = delete;
    TempPemFile &operator=(const TempPemFile &) = delete;

    // Writes `pem` and gives the file's full name. On failure returns -1 and `name`
    // holds the bare pattern, which names no file.
    int write(const QString &pattern, const QByteArray &pem, QString &name);

private:
    QTemporaryFile file_;
};

// Removes every credential file that still exists. For a process that has to
// end before the owners of its files are destroyed (a session stuck in the
// library at exit), so that no key is left on disk. Any thread.
void remove_all_temp_pem_files();
