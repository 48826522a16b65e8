// unprotect_value on arbitrary stored bytes, and on blobs handed straight to
// the backend: whatever it is given, it never crashes, a value without the tag
// reads as its text, a changed sealed value never opens, and a sealed value
// opens to its text under its own entropy only.

#include <string>

#include <QString>

#include "fuzz_input.h"
#include "fuzz_require.h"
#include "platform/protected_form.h"
#include "platform/secret_protection.h"
#include "private_home.h"
#include "qt_bytes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    private_home();
    FUZZ_REQUIRE(protection_available());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const QString entropy = QString::fromUtf8(bytes_of(in.text()));
    const int mode = in.byte() % 4;
    const std::string payload = in.long_text(1 << 16);
    QString text = QStringLiteral("left over");

    switch (mode) {
    case 0: {  // the stored bytes as they come
        const bool ok = unprotect_value(entropy, bytes_of(payload), text);
        if (payload.compare(0, 4, "xxxx") != 0) {
            FUZZ_REQUIRE(ok);
            FUZZ_REQUIRE(text == QString::fromUtf8(payload.c_str()));
        } else {
            FUZZ_REQUIRE(ok || text.isEmpty());
        }
        break;
    }
    case 1: {  // any blob behind the tag
        const bool ok = unprotect_value(entropy, bytes_of("xxxx" + base64_encode(payload)), text);
        FUZZ_REQUIRE(ok || text.isEmpty());
        break;
    }
    case 2: {  // a sealed value, one byte of its blob changed
        const QByteArray sealed = protect_value(entropy, QString::fromUtf8(bytes_of(payload)));
        std::string blob = base64_decode_lenient(sealed.mid(4).toStdString());
        FUZZ_REQUIRE(!blob.empty());
        const size_t at = in.u32() % blob.size();
        blob[at] = char(blob[at] ^ (in.byte() | 1));
        FUZZ_REQUIRE(!unprotect_value(entropy, bytes_of("xxxx" + base64_encode(blob)), text));
        FUZZ_REQUIRE(text.isEmpty());
        break;
    }
    case 3: {  // a sealed value under its own and under another entropy
        const QString plain = QString::fromUtf8(bytes_of(payload));
        const QByteArray sealed = protect_value(entropy, plain);
        FUZZ_REQUIRE(sealed.startsWith("xxxx"));
        FUZZ_REQUIRE(unprotect_value(entropy, sealed, text));
        FUZZ_REQUIRE(text == plain);
        const QString other = QString::fromUtf8(bytes_of(in.text()));
        if (other != entropy) {
            FUZZ_REQUIRE(!unprotect_value(other, sealed, text));
            FUZZ_REQUIRE(text.isEmpty());
        }
        break;
    }
    }
    return 0;
}
