/*
 * Decides about a gateway by its public key. The key is first compared with the profile's stored
 * digest through a ProfileTrustDb; a match returns at once, while a missing or different digest
 * becomes a question for the user. Only a yes leads to storing the new digest and saving the
 * profile.
 */
#include "session/peer_key_check.h"

#include <QCoreApplication>

#include "profiles/server_profile.h"
#include "profiles/tls_text.h"
#include "session/profile_trust_db.h"
#include "session/session_ui.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PeerKeyCheck", text);
}

}  // namespace

bool profile_has_pin(const ServerProfile& profile)
{
    // Either half is enough: a digest without an algorithm, or the reverse, still counts as a pin,
    // which lets check_peer_key() treat it as a changed key.
    return profile.server_hash_algorithm() != 0 || !profile.server_hash().isEmpty();
}

int check_peer_key(ServerProfile* profile, SessionUi* ui, const gnutls_datum_t& certificate,
                   const QString& hash_text, const QString& details, const QString& reason,
                   bool chain_verified)
{
    ProfileTrustDb trust;
    int rc = trust.init(profile);
    if (rc == 0)
        rc = trust.verify(certificate);

    QString text, accept_caption;
    if (rc >= 0)
        return 0;
    // A digest that is stored but unusable (damaged length or algorithm) is a
    // pin that no longer matches, not a first contact.
    if (rc == GNUTLS_E_NO_CERTIFICATE_FOUND && profile_has_pin(*profile))
        rc = GNUTLS_E_CERTIFICATE_KEY_MISMATCH;
    // GnuTLS reports this code whenever verify_peer_key() fails with anything but a mismatch, so
    // at this point it means that the profile holds neither digest nor algorithm.
    if (rc == GNUTLS_E_NO_CERTIFICATE_FOUND) {
        ui->log(tr("peer is unknown"));
        text = tr("You are connecting for the first time to this peer. Is the information provided "
                  "below accurate?");
        accept_caption = tr("The information is accurate");
    } else if (rc == GNUTLS_E_CERTIFICATE_KEY_MISMATCH) {
        ui->log(tr("peer's key has changed!"));
        text = tr("This peer is known and associated with a different key. It may be that the server "
                  "has multiple keys or you are (or were in the past) under attack. Do you want to "
                  "proceed?");
        accept_caption = tr("The key was changed by the administrator");
    } else {
        // Errors other than an unknown or changed key, such as a failed init(), refuse the gateway
        // without asking, since there was no comparison to put to the user.
        ui->log(tr("Could not verify certificate: ") + tls_error_text(rc));
        return -1;
    }

    const QString why = chain_verified ? tr("The gateway's certificate is valid, but its key is not the one "
                                            "saved for this profile.")
                        : reason.isEmpty()
                            ? tr("The gateway's certificate could not be verified.")
                            : tr("The gateway's certificate could not be verified: %1.").arg(reason);
    const QString informative =
        tr("Host: ") + profile->gateway() + tr("\n") + tr("Key fingerprint: ") + hash_text;
    // Refusing leaves the stored digest as it was.
    if (!ui->ask_peer_key(why + QLatin1Char('\n') + text, informative, accept_caption, details))
        return -1;

    ui->log(tr("saving peer's public key"));
    rc = trust.store(certificate);
    if (rc < 0) {
        ui->log(tr("Could not store certificate: ") + tls_error_text(rc));
        // The user has already accepted the gateway, so the connection goes on; the profile is
        // just not saved with a new pin.
        return 0;
    }
    profile->save_server_hash();
    return 0;
}
