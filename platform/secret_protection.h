#pragma once

#include <QByteArray>
#include <QString>

// Protection of the secrets a profile stores (password, token string, private key).
//
// Stored form: "xxxx" + Base64 of the protected blob. Text without the tag is read
// as plain UTF-8 (up to its first NUL). The entropy text (the profile's gateway)
// is bound into the blob: a value only opens with the same entropy text, for the
// same user. Without a working protection backend nothing secret is stored:
// protect_value gives empty bytes and no protected value opens.
//
// Backends: Windows data protection (crypt32) on Windows; elsewhere AES-256-GCM
// under a random per-user key file. All three functions may run on any thread.

// True when secrets can be protected for the current user.
bool protection_available();

// The stored form of `text`, or empty bytes when protection is unavailable or fails
// (*reason then says why).
QByteArray protect_value(const QString& entropy, const QString& text, QString* reason = nullptr);

// Reads a stored value into `text` (always emptied first). False only when a
// protected value does not open (key file missing or refused, other user or key,
// other entropy, damaged); *reason then says why, naming the key file. A protected
// value is never taken for its own text.
bool unprotect_value(const QString& entropy, const QByteArray& stored, QString& text,
                     QString* reason = nullptr);

// True for stored bytes in the protected form, whether or not they open here.
bool is_protected_form(const QByteArray& stored);

// Overwrite a buffer that held a secret, then empty it. Shared data is only
// emptied (overwriting it would detach and wipe a copy).
void secure_wipe(QByteArray& bytes);
void secure_wipe(QString& text);

// A digest that tells two secrets apart without keeping another copy of either.
QByteArray secret_digest(const QString& text);
