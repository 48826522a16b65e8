#include "otp_token.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <openconnect.h>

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

// The block of the token's HMAC: 128 bytes for SHA-512, 64 for SHA-1 and SHA-256.
int hmac_block_size(const QByteArray& hmac)
{
    return starts_with_ci(hmac, "sha512:") ? 128 : 64;
}

// Whether the library's plain-text form can take `bytes`: it checks for UTF-8.
bool is_utf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QString decoded = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    secure_wipe(decoded);
    return state.invalidChars == 0 && state.remainingChars == 0;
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
    const bool encoded = starts_with_ci(parts.secret, "base32:") || parts.secret.startsWith("0x");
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
    } else if (encoded && key.size() < hmac_block_size(parts.hmac)) {
        // Hex, with one zero byte after the key: HMAC pads a key shorter than
        // its block with zero bytes, so the codes are the same, and the
        // library's copy ends in a NUL. Any byte goes, where the library's
        // plain-text form takes UTF-8 text only.
        QByteArray hex = key.toHex();
        text.reserve(16 + hex.size() + parts.counter.size());  // no reallocation leaves a copy behind
        text.append(parts.hmac.isEmpty() ? QByteArray("sha1:") : parts.hmac).append("0x").append(hex).append("00");
        secure_wipe(hex);
        if (type == OC_TOKEN_MODE_HOTP)
            text.append(parts.counter.isEmpty() ? QByteArray(",0") : parts.counter);
    } else if (key.contains('\0') || !is_utf8(key) || key.startsWith("0x") || starts_with_ci(key, "base32:")) {
        error = tr("The one-time password token's secret cannot be handed to the VPN library: it is as long "
                   "as its HMAC's block or longer and holds a zero byte or bytes that are not UTF-8 text, or it "
                   "reads as a hex or base32 text itself.");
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
