#pragma once

#include <gnutls/gnutls.h>

#include <QString>

class ServerProfile;
class SessionUi;

// Whether to trust the gateway that presented `certificate` (DER): a key whose
// digest the profile holds passes silently; an unknown or changed key is put to
// the user, and an accepted key is pinned in the profile, which is saved at once.
// A stored digest that cannot be used counts as a changed key. `hash_text` and
// `details` are the library's descriptions of the certificate, `reason` its
// reason for not trusting it, unless `chain_verified` tells that the trusted
// authorities vouch for the certificate (the question's first line says which).
// Returns 0 to accept the gateway, -1 to refuse it.
int check_peer_key(ServerProfile* profile, SessionUi* ui, const gnutls_datum_t& certificate,
                   const QString& hash_text, const QString& details, const QString& reason,
                   bool chain_verified);

// True when the profile stores a key digest, usable or not: the pin then
// decides about the gateway, whatever a certificate authority says.
bool profile_has_pin(const ServerProfile& profile);
