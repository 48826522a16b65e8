#include "profiles/private_key_holder.h"

#include "platform/secret_protection.h"
#include "profiles/password_prompt.h"
#include "profiles/public_key_id.h"
#include "profiles/tls_buffers.h"
#include "profiles/tls_text.h"

namespace {

// True when the text's Latin-1 bytes differ from its UTF-8 ones: it has a
// letter beyond ASCII, and none beyond Latin-1.
bool has_other_latin1_bytes(const QString& text)
{
    bool beyond_ascii = false;
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
        beyond_ascii = beyond_ascii || c.unicode() >= 0x80;
    }
    return beyond_ascii;
}

// The library takes the password as UTF-8, as certtool and OpenSSL encrypt
// with what is typed. A tool that took the typed text as Latin-1 bytes made a
// key that only those bytes open; they are tried next.
int import_with_password(gnutls_x509_privkey_t key, const gnutls_datum_t& data, const QString& password)
{
    QByteArray bytes = password.toUtf8();
    int rc = gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, bytes.constData(), 0);
    secure_wipe(bytes);
    if (rc == GNUTLS_E_DECRYPTION_FAILED && has_other_latin1_bytes(password)) {
        bytes = password.toLatin1();
        rc = gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, bytes.constData(), 0);
        secure_wipe(bytes);
    }
    return rc;
}

}  // namespace

int parse_private_key(QWidget* window, const QByteArray& data, gnutls_x509_privkey_t* key)
{
    *key = nullptr;
    if (data.isEmpty())
        return credential_not_a_private_key;
    gnutls_x509_privkey_t k;
    int rc = gnutls_x509_privkey_init(&k);
    if (rc < 0)
        return rc;
    gnutls_datum_t d = datum_of(data);
    rc = gnutls_x509_privkey_import2(k, &d, GNUTLS_X509_FMT_PEM, nullptr, 0);
    if (rc == GNUTLS_E_DECRYPTION_FAILED && window) {
        QString password;
        if (!PasswordPrompt::ask(window, password)) {
            gnutls_x509_privkey_deinit(k);
            return credential_prompt_cancelled;
        }
        rc = import_with_password(k, d, password);
        secure_wipe(password);
    }
    // Not PEM: try DER. GnuTLS 3.7 answers "requested data not available" when it
    // finds no PEM key header at all.
    if (rc == GNUTLS_E_BASE64_UNEXPECTED_HEADER_ERROR || rc == GNUTLS_E_BASE64_DECODING_ERROR ||
        rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
        rc = gnutls_x509_privkey_import(k, &d, GNUTLS_X509_FMT_DER);
        if (is_asn1_error(rc))
            rc = credential_not_a_private_key;
    }
    if (rc < 0) {
        gnutls_x509_privkey_deinit(k);
        return rc;
    }
    *key = k;
    return 0;
}

PrivateKeyHolder::PrivateKeyHolder() = default;

PrivateKeyHolder::~PrivateKeyHolder()
{
    clear();
}

void PrivateKeyHolder::set_window(QWidget* window)
{
    window_ = window;
}

bool PrivateKeyHolder::is_set() const
{
    return imported_;
}

QString PrivateKeyHolder::key_url() const
{
    return key_url_;
}

QString PrivateKeyHolder::last_error() const
{
    return last_error_;
}

void PrivateKeyHolder::clear()
{
    if (key_)
        gnutls_x509_privkey_deinit(key_);
    key_ = nullptr;
    key_url_.clear();
    imported_ = false;
}

void PrivateKeyHolder::set(gnutls_x509_privkey_t key)
{
    clear();
    key_ = key;
    imported_ = key != nullptr;
}

int PrivateKeyHolder::public_key_id(QByteArray& id) const
{
    return read_public_key_id(id, gnutls_x509_privkey_get_key_id, key_);
}

// A failed import keeps the key held so far; only a new key replaces it.
int PrivateKeyHolder::import_file(const QString& name)
{
    if (name.isEmpty())
        return -1;
    if (is_credential_url(name)) {
        clear();
        key_url_ = name;
        imported_ = true;
        return 0;
    }
    QByteArray data;
    int rc = load_credential_file(name, data);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    rc = import_data(data);
    secure_wipe(data);
    return rc;
}

int PrivateKeyHolder::import_data(const QByteArray& data)
{
    gnutls_x509_privkey_t key;
    int rc = parse_private_key(window_, data, &key);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    set(key);
    return 0;
}

int PrivateKeyHolder::export_data(QByteArray& data)
{
    secure_wipe(data);
    if (!imported_)
        return -1;
    if (!key_url_.isEmpty()) {
        data = key_url_.toUtf8();
        return 0;
    }
    int rc = export_pem(gnutls_x509_privkey_export2, key_, data);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    return 0;
}

int PrivateKeyHolder::export_to_temp_file(QString& file_name)
{
    if (!imported_)
        return -1;
    if (!key_url_.isEmpty()) {
        file_name = key_url_;
        return 0;
    }
    const QString pattern = QStringLiteral("tmp-keyXXXXXX");
    file_name = pattern;
    QByteArray pem;
    int rc = export_data(pem) < 0 ? -1 : temp_file_.write(pattern, pem, file_name);
    secure_wipe(pem);
    return rc;
}
