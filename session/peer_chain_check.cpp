/*
 * Checks a certificate chain a second time, apart from the TLS handshake, and puts the outcome
 * into words. The trust anchors and the DER certificates are loaded into GnuTLS objects, the chain
 * is verified, and only a chain that passes has its host name checked. Failures in between fall
 * through to the cleanup at the end instead of returning early.
 */
#include "session/peer_chain_check.h"

#include <vector>

#include <gnutls/x509.h>

#include <QCoreApplication>

#include "profiles/tls_buffers.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PeerChainCheck", text);
}

// The library's reason for a verification status, in its order of precedence.
QString status_text(unsigned status)
{
    // GnuTLS sets GNUTLS_CERT_INVALID along with the more specific flags, so it has to come last:
    // an expired certificate carries both flags and is reported as "certificate expired", not as a
    // failed signature.
    static const struct {
        unsigned flag;
        const char* text;
    } reasons[] = {
        {GNUTLS_CERT_REVOKED, QT_TRANSLATE_NOOP("PeerChainCheck", "certificate revoked")},
        {GNUTLS_CERT_SIGNER_NOT_FOUND, QT_TRANSLATE_NOOP("PeerChainCheck", "signer not found")},
        {GNUTLS_CERT_SIGNER_NOT_CA, QT_TRANSLATE_NOOP("PeerChainCheck", "signer not a CA certificate")},
        {GNUTLS_CERT_INSECURE_ALGORITHM, QT_TRANSLATE_NOOP("PeerChainCheck", "insecure algorithm")},
        {GNUTLS_CERT_NOT_ACTIVATED, QT_TRANSLATE_NOOP("PeerChainCheck", "certificate not yet activated")},
        {GNUTLS_CERT_EXPIRED, QT_TRANSLATE_NOOP("PeerChainCheck", "certificate expired")},
        {GNUTLS_CERT_INVALID, QT_TRANSLATE_NOOP("PeerChainCheck", "signature verification failed")},
    };
    for (const auto& reason : reasons) {
        if (status & reason.flag)
            return tr(reason.text);
    }
    return QString();
}

}  // namespace

QString peer_chain_failure(const QByteArrayList& chain, const QString& ca_file, const QString& host)
{
    gnutls_x509_trust_list_t trusted = nullptr;
    if (gnutls_x509_trust_list_init(&trusted, 0) < 0)
        return tr("signer not found");
    const int added = ca_file.isEmpty()
                          ? gnutls_x509_trust_list_add_system_trust(trusted, 0, 0)
                          : gnutls_x509_trust_list_add_trust_file(trusted, ca_file.toUtf8().constData(),
                                                                  nullptr, GNUTLS_X509_FMT_PEM, 0, 0);
    std::vector<gnutls_x509_crt_t> certificates;
    // An empty chain counts as a failed import, so it ends as "signer not found" and front() below
    // is not reached.
    bool imported = !chain.isEmpty();
    for (const QByteArray& der : chain) {
        gnutls_x509_crt_t crt = nullptr;
        const gnutls_datum_t data = datum_of(der);
        if (gnutls_x509_crt_init(&crt) < 0)
            break;
        // Stored before the import, so that the loop at the end also frees a certificate whose
        // import failed.
        certificates.push_back(crt);
        if (gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_DER) < 0) {
            imported = false;
            break;
        }
    }
    unsigned status = 0;
    // The add functions return how many certificates they loaded; zero leaves nothing to verify
    // against and is treated like an error. Of the two flags set here, status_text() reports
    // "signer not found".
    if (added <= 0 || !imported ||
        gnutls_x509_trust_list_verify_crt2(trusted, certificates.data(), unsigned(certificates.size()),
                                           nullptr, 0, 0, &status, nullptr) < 0)
        status = GNUTLS_CERT_INVALID | GNUTLS_CERT_SIGNER_NOT_FOUND;
    QString failure = status_text(status);
    // An IPv6 address comes in brackets, which the name check does not take.
    QString name = host;
    // "[::1]" has 5 characters, so mid(1, 3) leaves "::1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (failure.isEmpty() && !gnutls_x509_crt_check_hostname(certificates.front(), name.toUtf8().constData()))
        failure = tr("certificate does not match hostname");
    for (gnutls_x509_crt_t crt : certificates)
        gnutls_x509_crt_deinit(crt);
    // The 1 also frees the authorities' certificates that the list holds; the chain's own were
    // freed above.
    gnutls_x509_trust_list_deinit(trusted, 1);
    return failure;
}
