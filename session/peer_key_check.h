#pragma once

#include <QString>
#include <gnutls/gnutls.h>

class ServerProfile;
class SessionUi;

// Whether to trust the gateway that presented `certificate` (DER): a key whose
// digest the profile holds passes silently; an unknown or changed key is put to
// the user, and an accepted key is pinned in the profile, which is saved at once.
// `hash_text` and `details` are the library's descriptions of the certificate.
// Returns 0 to accept the gateway, -1 to refuse it.
int check_peer_key(ServerProfile* profile, SessionUi* ui, const gnutls_datum_t& certificate,
                   const QString& hash_text, const QString& details);
