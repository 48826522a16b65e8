#pragma once

#include <QByteArrayList>
#include <QString>

// Why the gateway's certificate chain (DER, its own certificate first) does not
// verify against the certificates in `ca_file`, or the system's roots when it is
// empty, for the host name `host`: the library's words for it ("signer not
// found", "certificate expired", "certificate does not match hostname", ...),
// or an empty text when the chain verifies. A profile with a pinned key has the
// library trust no authority, so that the pin decides about every gateway; this
// tells the user what the trusted authorities say about the certificate.
QString peer_chain_failure(const QByteArrayList& chain, const QString& ca_file, const QString& host);
