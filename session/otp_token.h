#pragma once

#include <QByteArray>
#include <QString>

// A stored one-time-password token in the text form libopenconnect 9.01 reads
// without harm. The library keeps a "0x" hex or "base32:" secret as bare bytes
// with no terminating NUL, and its free function wipes the secret up to the
// first NUL: past the end of the buffer. So such a secret is decoded here and
// handed over as hex again with one zero byte after the key, which gives the
// same codes (HMAC pads a key shorter than its block with zero bytes) and
// puts a NUL inside the library's buffer. A key as long as the block or longer
// goes over in the library's plain-text form, which it keeps NUL-terminated
// but takes only as UTF-8 text. The HMAC prefix is always written ("sha1:"
// when none was stored), so a plain key that happens to begin with one is not
// taken for it.
//
// Stored forms: ["sha1:"|"sha256:"|"sha512:"] ("0x" hex | "base32:" text |
// plain text), and for HOTP an optional ",counter" at the end.

// The library's text for `stored` (token type `type`, the library's
// OC_TOKEN_MODE_* value) in `text`: 0, or -1 with `error` set when the key
// cannot be handed over (a long key that holds a zero byte, is not UTF-8 or
// reads as a hex or base32 form itself) or the hex or base32 text is damaged. Tokens
// of other types and PSKC documents are handed over as stored.
int library_token_text(int type, const QString& stored, QByteArray& text, QString& error);

// The stored text after the library has used a HOTP token and reports its new
// text (`used`, in the library's form): `stored` in its own form with the
// library's new counter. `stored` unchanged when `used` holds no counter.
QString stored_token_after_use(const QString& stored, const char* used);
