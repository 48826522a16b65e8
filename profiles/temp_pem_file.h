#pragma once

#include <QByteArray>
#include <QString>

#include "platform/private_temp_file.h"

// A credential file for the VPN library ("tmp-certXXXXXX", "tmp-keyXXXXXX"):
// created on the first write, readable and writable by the user only, rewritten in
// place by later writes and removed when this object goes. On Linux it lives in
// memory only (see PrivateTempFile); elsewhere in the user's temporary directory.
class TempPemFile {
public:
    TempPemFile();
    ~TempPemFile();
    TempPemFile(const TempPemFile&) = delete;
    TempPemFile& operator=(const TempPemFile&) = delete;

    // Writes `pem` and gives the file's name for the library. On failure returns -1
    // and `name` holds the bare pattern, which names no file.
    int write(const QString& pattern, const QByteArray& pem, QString& name);

private:
    PrivateTempFile file_;
};

// Removes every credential file that still exists. For a process that has to
// end before the owners of its files are destroyed (a session stuck in the
// library at exit), so that no key is left on disk. Any thread.
void remove_all_temp_pem_files();

// Start-up: removes the credential files that an earlier run left in the
// temporary directory when it was killed (its own name patterns, owned by the
// user, regular files not in use). Returns how many were removed.
int remove_stale_temp_pem_files();
