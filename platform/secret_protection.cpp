/*
 * Offers the protected form to Qt code by converting QString and QByteArray to byte strings for
 * the current user's cipher. Intermediate copies of the secret text are wiped once used, and the
 * output text is wiped first, so it stays empty when opening fails.
 */
#include "platform/secret_protection.h"

#include <string>

#include <QCryptographicHash>

#include "platform/protected_form.h"

namespace {

std::string utf8_of(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    std::string out(bytes.constData(), std::size_t(bytes.size()));
    secure_wipe(bytes);
    return out;
}

}  // namespace

bool is_protected_form(const QByteArray& stored)
{
    return stored.startsWith("xxxx");
}

bool protection_available()
{
    return user_secret_cipher().available();
}

QByteArray protect_value(const QString& entropy, const QString& text, QString* reason)
{
    std::string plain = utf8_of(text);
    std::string stored = protect_bytes(user_secret_cipher(), utf8_of(entropy), plain);
    wipe_string(plain);
    // Even an empty text is stored with a tag, so an empty result can only mean failure.
    if (stored.empty() && reason)
        *reason = QString::fromStdString(user_secret_cipher().failure());
    return QByteArray(stored.data(), int(stored.size()));
}

bool unprotect_value(const QString& entropy, const QByteArray& stored, QString& text, QString* reason)
{
    secure_wipe(text);
    std::string bytes(stored.constData(), std::size_t(stored.size()));
    std::string plain, why;
    bool ok = unprotect_bytes(user_secret_cipher(), utf8_of(entropy), bytes, plain, &why);
    if (ok)
        text = QString::fromUtf8(plain.data(), int(plain.size()));
    else if (reason)
        *reason = QString::fromStdString(why);
    wipe_string(plain);
    wipe_string(bytes);
    return ok;
}

void secure_wipe(QByteArray& bytes)
{
    // Calling data() on a shared buffer would copy it and wipe only the copy, so a shared one is
    // merely released.
    if (bytes.isDetached() && !bytes.isEmpty())
        wipe_memory(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void secure_wipe(QString& text)
{
    if (text.isDetached() && !text.isEmpty())
        wipe_memory(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

QByteArray secret_digest(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    secure_wipe(utf8);
    return digest;
}
