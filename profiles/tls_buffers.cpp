#include "profiles/tls_buffers.h"

#include <QFile>
#include <QFileInfo>

#include "platform/secret_protection.h"

int load_credential_file(const QString& name, QByteArray& data)
{
    secure_wipe(data);
    // Only a regular file is read: the library's read of a named pipe or a
    // device would wait, or run, without end.
    if (!QFileInfo(name).isFile())
        return GNUTLS_E_FILE_ERROR;
    gnutls_datum_t file = {nullptr, 0};
    int rc = gnutls_load_file(QFile::encodeName(name).constData(), &file);
    if (rc < 0)
        return rc;
    take_tls_buffer(file, data);
    return 0;
}

gnutls_datum_t datum_of(const QByteArray& bytes)
{
    gnutls_datum_t d;
    d.data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    d.size = unsigned(bytes.size());
    return d;
}

void take_tls_buffer(gnutls_datum_t& buffer, QByteArray& out)
{
    out = QByteArray(reinterpret_cast<const char*>(buffer.data), int(buffer.size));
    if (buffer.data)
        gnutls_memset(buffer.data, 0, buffer.size);
    gnutls_free(buffer.data);
    buffer.data = nullptr;
    buffer.size = 0;
}
