#pragma once

#include <QString>

#include "certificate_holder.h"
#include "private_key_holder.h"

class QWidget;

// The client side of a profile: its certificate and private key, imported
// separately or together from a PKCS #12 bundle (DER, or PEM labelled PKCS12).
class ClientKeyPair {
public:
    ClientKeyPair();

    void set_window(QWidget *window);   // also the key holder's window

    int import_cert(const QString &file);
    int import_key(const QString &file);
    // Asks for the bundle's password; needs a window. Sets the key and the first
    // certificate of the chain.
    int import_pkcs12(const QString &file);

    QString last_error() const;

    PrivateKeyHolder key;
    CertificateHolder cert;

private:
    QString last_error_;
    QWidget *window_ = nullptr;
};
