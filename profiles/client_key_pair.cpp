/*
 * Fills the certificate and key holders from separate files or from one PKCS #12 bundle, and
 * compares the two by public key id. The single imports leave the work to a holder and copy its
 * error text. A bundle is decoded before the password is asked for, so a file that is no bundle
 * causes no prompt; take_pkcs12 then checks the password and hands over the contents.
 */
#include "profiles/client_key_pair.h"

#include <gnutls/pkcs12.h>

#include "platform/secret_protection.h"
#include "profiles/password_prompt.h"
#include "profiles/tls_buffers.h"
#include "profiles/tls_text.h"

namespace {

// PEM when the data holds an encapsulation boundary; then it must be a PKCS12 one.
enum class BundleEncoding {
    Der,
    Pem,
    OtherPem
};

BundleEncoding bundle_encoding(const QByteArray& data)
{
    int boundary = data.indexOf("-----BEGIN ");
    if (boundary < 0)
        return BundleEncoding::Der;
    // A PKCS12 block may follow other PEM blocks, so the search goes on from the first boundary.
    return data.indexOf("-----BEGIN PKCS12-----", boundary) >= 0 ? BundleEncoding::Pem
                                                                 : BundleEncoding::OtherPem;
}

}  // namespace

ClientKeyPair::ClientKeyPair() = default;

void ClientKeyPair::set_window(QWidget* window)
{
    window_ = window;
    key.set_window(window);
}

QString ClientKeyPair::last_error() const
{
    return last_error_;
}

int ClientKeyPair::import_cert(const QString& file)
{
    if (cert.import_file(file) == 0)
        return 0;
    last_error_ = cert.last_error();
    return -1;
}

int ClientKeyPair::import_key(const QString& file)
{
    if (key.import_file(file) == 0)
        return 0;
    last_error_ = key.last_error();
    return -1;
}

// Checks the bundle's MAC with the password and takes its key and chain: the key
// and the first certificate go to the holders, the rest of the chain is released.
int ClientKeyPair::take_pkcs12(gnutls_pkcs12_t p12, const QByteArray& password)
{
    // The MAC is checked first, so with a wrong password nothing is parsed and both holders keep
    // their contents.
    int rc = gnutls_pkcs12_verify_mac(p12, password.constData());
    gnutls_x509_privkey_t new_key = nullptr;
    gnutls_x509_crt_t* chain = nullptr;
    unsigned chain_size = 0;
    if (rc >= 0)
        rc = gnutls_pkcs12_simple_parse(p12, password.constData(), &new_key, &chain, &chain_size, nullptr,
                                        nullptr, nullptr, 0);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    // A holder is touched only when the bundle brought something for it; from then on it owns the
    // handle.
    if (new_key)
        key.set(new_key);
    if (chain_size > 0)
        cert.set(chain[0]);
    // Starts at 1 because the certificate holder now owns chain[0]; the array itself is freed
    // separately.
    for (unsigned i = 1; i < chain_size; ++i)
        gnutls_x509_crt_deinit(chain[i]);
    gnutls_free(chain);
    return 0;
}

int ClientKeyPair::import_pkcs12(const QString& file)
{
    if (!window_ || is_credential_url(file))
        return -1;
    QByteArray data;
    int rc = load_credential_file(file, data);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    const BundleEncoding encoding = bundle_encoding(data);
    gnutls_pkcs12_t p12 = nullptr;
    int result = -1;
    if (encoding != BundleEncoding::OtherPem) {
        rc = gnutls_pkcs12_init(&p12);
        if (rc >= 0) {
            gnutls_datum_t d = datum_of(data);
            rc = gnutls_pkcs12_import(
                p12, &d, encoding == BundleEncoding::Pem ? GNUTLS_X509_FMT_PEM : GNUTLS_X509_FMT_DER, 0);
        }
        QString password;
        if (rc < 0) {
            // A decoder error means the data is not a bundle, which is reported in those words
            // instead of the decoder's.
            last_error_ = tls_error_text(is_asn1_error(rc) ? int(credential_not_a_bundle) : rc);
        } else if (PasswordPrompt::ask(window_, password)) {
            // The library turns the password into the bundle's UTF-16 from UTF-8.
            QByteArray utf8 = password.toUtf8();
            // The plain password is wiped as soon as its UTF-8 copy exists, and that copy right
            // after use.
            secure_wipe(password);
            result = take_pkcs12(p12, utf8);
            secure_wipe(utf8);
        } else {
            last_error_ = tls_error_text(credential_prompt_cancelled);
        }
        // Also covers a prompt that was cancelled after text had been put in.
        secure_wipe(password);
    }
    if (p12)
        gnutls_pkcs12_deinit(p12);
    // The file's bytes include the private key, if only in encrypted form.
    secure_wipe(data);
    return result;
}

int ClientKeyPair::check_key_matches_cert()
{
    QByteArray cert_id, key_id;
    // No id on either side means no comparison is possible, which is not reported as a mismatch.
    if (cert.public_key_id(cert_id) < 0 || key.public_key_id(key_id) < 0)
        return 0;
    if (cert_id == key_id)
        return 0;
    return tls_failure(last_error_, credential_key_mismatch);
}
