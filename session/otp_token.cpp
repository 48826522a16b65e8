#include "session/otp_token.h"

#include <cctype>

#include <QCoreApplication>
#include <QTextCodec>

#include "platform/secret_protection.h"
#include "session/openconnect_api.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OtpToken", text);
}

bool starts_with_ci(const QByteArray& text, const char* prefix)
{
    const int length = int(qstrlen(prefix));
    return text.size() >= length && qstrnicmp(text.constData(), prefix, uint(length)) == 0;
}

// Bytes `from` to `to` of `text`, without a copy: the secret is kept in one
// buffer that the caller wipes, never in copies left behind in freed memory.
QByteArray view(const QByteArray& text, int from, int to)
{
    return QByteArray::fromRawData(text.constData() + from, to - from);
}

// The "base32:" form's text (padded to groups of 8 with "=" or not) as bytes.
bool decode_base32(const QByteArray& text, QByteArray& key)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    int size = text.size();
    while (size > 0 && text[size - 1] == '=')
        --size;
    key.reserve(size * 5 / 8 + 1);  // no reallocation leaves a copy behind
    quint64 buffer = 0;
    int bits = 0;
    for (int i = 0; i < size; ++i) {
        const int value = alphabet.indexOf(char(QChar::toUpper(uint(uchar(text[i])))));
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

// Hex text of any length as bytes; an odd first digit is a byte of its own.
bool decode_hex(const QByteArray& text, QByteArray& key)
{
    for (const char c : text)
        if (!isxdigit(uchar(c)))
            return false;
    key = QByteArray::fromHex(text);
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
    QByteArray hmac;     // "sha1:", "sha256:" or "sha512:" as stored, or empty
    QByteArray secret;   // the key's stored form: a view into the stored bytes
    QByteArray counter;  // HOTP: ",N" as stored, or empty
};

// The parts of `stored`, which must outlive them.
TokenParts split(int type, const QByteArray& stored)
{
    TokenParts parts;
    int from = 0;
    int to = stored.size();
    for (const char* prefix : {"sha1:", "sha256:", "sha512:"}) {
        if (starts_with_ci(stored, prefix)) {
            from = int(qstrlen(prefix));
            parts.hmac = stored.left(from);
            break;
        }
    }
    if (type == OC_TOKEN_MODE_HOTP) {
        const int comma = stored.lastIndexOf(',');
        if (comma >= from) {
            parts.counter = stored.mid(comma);
            to = comma;
        } else {
            while (from < to && isspace(uchar(stored[from])))
                ++from;
            while (to > from && isspace(uchar(stored[to - 1])))
                --to;
        }
    }
    parts.secret = view(stored, from, to);
    return parts;
}

// The pieces joined into one buffer that is never reallocated.
QByteArray joined(std::initializer_list<QByteArray> pieces)
{
    int size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QByteArray text;
    text.reserve(size);
    for (const QByteArray& piece : pieces)
        text.append(piece);
    return text;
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
    const TokenParts parts = split(type, bytes);
    const QByteArray hmac = parts.hmac.isEmpty() ? QByteArray("sha1:") : parts.hmac;
    // HOTP: the library takes the counter after the last comma, so a comma in
    // a plain key must not be the last one.
    const QByteArray counter = type != OC_TOKEN_MODE_HOTP ? QByteArray()
                               : parts.counter.isEmpty()  ? QByteArray(",0")
                                                          : parts.counter;
    QByteArray key;
    bool decoded = true;
    const bool encoded = starts_with_ci(parts.secret, "base32:") || parts.secret.startsWith("0x");
    if (starts_with_ci(parts.secret, "base32:"))
        decoded = decode_base32(view(parts.secret, 7, parts.secret.size()), key);
    else if (parts.secret.startsWith("0x"))
        decoded = decode_hex(view(parts.secret, 2, parts.secret.size()), key);
    else
        key = parts.secret;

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
        text = joined({hmac, "0x", hex, "00", counter});
        secure_wipe(hex);
    } else if (key.contains('\0') || !is_utf8(key) || key.startsWith("0x") ||
               starts_with_ci(key, "base32:")) {
        error =
            tr("The one-time password token's secret cannot be handed to the VPN library: it is as long "
               "as its HMAC's block or longer and holds a zero byte or bytes that are not UTF-8 text, or it "
               "reads as a hex or base32 text itself.");
        rc = -1;
    } else {
        text = joined({hmac, key, counter});
    }
    secure_wipe(key);
    secure_wipe(bytes);
    return rc;
}

QString stored_token_after_use(const QString& stored, const char* used)
{
    const QByteArray used_text = QByteArray::fromRawData(used ? used : "", used ? int(qstrlen(used)) : 0);
    const int comma = used_text.lastIndexOf(',');
    if (comma < 0)
        return stored;
    const QByteArray counter = used_text.mid(comma + 1).trimmed();
    bool number = false;
    counter.toLongLong(&number);
    if (!number)
        return stored;
    QByteArray bytes = stored.toUtf8();
    const TokenParts parts = split(OC_TOKEN_MODE_HOTP, bytes);
    QByteArray text = joined({parts.hmac, parts.secret, ",", counter});
    const QString updated = QString::fromUtf8(text);
    secure_wipe(text);
    secure_wipe(bytes);
    return updated;
}
