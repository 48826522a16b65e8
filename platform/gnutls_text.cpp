/*
 * Copies the text into a QString before gnutls_free() releases it.
 */
#include "platform/gnutls_text.h"

#include <gnutls/gnutls.h>

QString take_library_text(char* text)
{
    const QString result = QString::fromUtf8(text);
    gnutls_free(text);
    return result;
}
