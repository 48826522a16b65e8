#include "otp_token.h"

#include <QCoreApplication>
#include "openconnect_api.h"

#include <cctype>

#include "secret_protection.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OtpToken", text);
}

bool starts_with_ci(const QByteArray& text, const char* prefix)
{
    return text.toLower().startsWith(prefix);
}

// The "base32:" form's text (padded to groups of 8 with "=" or not) as bytes.
bool decode_base32(QByteArray text, QByteArray& key)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    while (text.endsWith('='))
        text.chop(1);
    quint64 buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = alphabet.indexOf(char(QChar::toUpper(uint(uchar(c)))));
        if (value < 0)
            return false;
        buffer = (buffer << 5) | unsigned(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            key += char((buffer >> bits) & 0xff);
        }
    }
    // Only the padding bits of the last character may be left over.
    return bits < 5 && !key.isEmpty();
}

bool decode_hex(const QByteArray& text, QByteArray& key)
{
    for (const char c : text)
        if (!isxdigit(uchar(c)))
            return false;
    key = QByteArray::fromHex(text.size() % 2 ? "0" + text : text);
    return !key.isEmpty();
}

struct TokenParts {
    QByteArray hmac;     // "sha1:", "sha256:" or "sha512:"
    QByteArray secret;   // the key's stored form
    QByteArray counter;  // HOTP: ",N" as stored, or empty
};

TokenParts split(int type, const QByteArray& stored)
{
    TokenParts parts;
    parts.secret = stored;
    for (const char* prefix : {"sha1:", "sha256:", "sha512:"}) {
        if (starts_with_ci(parts.secret, prefix)) {
            parts.hmac = parts.secret.left(int(qstrlen(prefix)));
            parts.secret.remove(0, parts.hmac.size());
            break;
        }
    }
    if (type == OC_TOKEN_MODE_HOTP) {
        const int comma = parts.secret.lastIndexOf(',');
        if (comma >= 0) {
            parts.counter = parts.secret.mid(comma);
            parts.secret.truncate(comma);
        } else {
            parts.secret = parts.secret.trimmed();
        }
    }
    return parts;
}

}  // namespace

int library_token_text(int type, const QString& stored, QByteArray& text, QString& error)
{
    QByteArray bytes = stored.toUtf8();
    if ((type != OC_TOKEN_MODE_TOTP && type != OC_TOKEN_MODE_HOTP) || bytes.startsWith('<')) {
        text = bytes;
        secure_wipe(bytes);
        return 0;
    }
    TokenParts parts = split(type, bytes);
    secure_wipe(bytes);
    QByteArray key;
    bool decoded = true;
    if (starts_with_ci(parts.secret, "base32:"))
        decoded = decode_base32(parts.secret.mid(7), key);
    else if (parts.secret.startsWith("0x"))
        decoded = decode_hex(parts.secret.mid(2), key);
    else
        key = parts.secret;
    secure_wipe(parts.secret);

    int rc = 0;
    if (!decoded) {
        error = tr("The one-time password token is damaged (its hex or base32 text cannot be read).");
        rc = -1;
    } else if (key.isEmpty()) {
        error = tr("The one-time password token has no secret.");
        rc = -1;
    } else if (key.contains('\0') || key.startsWith("0x") || starts_with_ci(key, "base32:")) {
        error = tr("The one-time password token's secret contains a zero byte or reads as a hex or "
                   "base32 text itself; the VPN library cannot use such a secret.");
        rc = -1;
    } else {
        text = (parts.hmac.isEmpty() ? QByteArray("sha1:") : parts.hmac) + key;
        // HOTP: the library takes the counter after the last comma, so a comma
        // in the key must not be the last one.
        if (type == OC_TOKEN_MODE_HOTP)
            text += parts.counter.isEmpty() ? QByteArray(",0") : parts.counter;
    }
    secure_wipe(key);
    return rc;
}

QString stored_token_after_use(const QString& stored, const char* used)
{
    const QByteArray used_text(used ? used : "");
    const int comma = used_text.lastIndexOf(',');
    if (comma < 0)
        return stored;
    const QByteArray counter = used_text.mid(comma + 1).trimmed();
    bool number = false;
    counter.toLongLong(&number);
    if (!number)
        return stored;
    QByteArray bytes = stored.toUtf8();
    TokenParts parts = split(OC_TOKEN_MODE_HOTP, bytes);
    const QString updated = QString::fromUtf8(parts.hmac + parts.secret + ',' + counter);
    secure_wipe(bytes);
    secure_wipe(parts.secret);
    return updated;
}
