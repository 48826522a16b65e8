#include "platform/dpapi_cipher.h"

#include <windows.h>

#include <wincrypt.h>

namespace {

typedef BOOL(WINAPI* ProtectFn)(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                                CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
typedef BOOL(WINAPI* UnprotectFn)(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                  CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);

struct ProtectionService {
    ProtectFn protect = nullptr;
    UnprotectFn unprotect = nullptr;
};

// Binds the two functions by name; without both, protection stays unavailable.
// crypt32 then stays loaded for the life of the process.
ProtectionService load_protection_service()
{
    ProtectionService found;
    HMODULE crypt32 = LoadLibraryA("crypt32.dll");
    if (!crypt32)
        return found;
    auto p =
        reinterpret_cast<ProtectFn>(reinterpret_cast<void*>(GetProcAddress(crypt32, "CryptProtectData")));
    auto u =
        reinterpret_cast<UnprotectFn>(reinterpret_cast<void*>(GetProcAddress(crypt32, "CryptUnprotectData")));
    if (!p || !u) {
        FreeLibrary(crypt32);
        return found;
    }
    found.protect = p;
    found.unprotect = u;
    return found;
}

// Set during static initialization, before main and before any thread; read-only after.
const ProtectionService service = load_protection_service();

DATA_BLOB blob_of(const std::string& bytes)
{
    DATA_BLOB b;
    b.cbData = DWORD(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

// Runs CryptProtectData or CryptUnprotectData on `input` (no description, no
// prompt, flags 0) and copies the output into `output`; the service's copy is
// wiped and freed.
template <typename Call>
bool run_protection(Call call, const std::string& entropy, const std::string& input, std::string& output)
{
    DATA_BLOB in = blob_of(input);
    DATA_BLOB salt = blob_of(entropy);
    DATA_BLOB out = {0, nullptr};
    if (!call(&in, nullptr, &salt, nullptr, nullptr, 0, &out))
        return false;
    output.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    wipe_memory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace

bool DpapiCipher::available() const
{
    return service.protect && service.unprotect;
}

bool DpapiCipher::seal(const std::string& entropy, const std::string& plain, std::string& blob) const
{
    blob.clear();
    return available() && run_protection(service.protect, entropy, plain, blob);
}

bool DpapiCipher::open(const std::string& entropy, const std::string& blob, std::string& plain) const
{
    wipe_string(plain);
    return available() && run_protection(service.unprotect, entropy, blob, plain);
}

std::string DpapiCipher::failure() const
{
    if (!available())
        return "Windows data protection (crypt32.dll) is not available";
    return "Windows data protection does not open it (it was protected by another Windows user, on another "
           "machine or for another gateway, or it is damaged)";
}

const SecretCipher& user_secret_cipher()
{
    static const DpapiCipher cipher;
    return cipher;
}
