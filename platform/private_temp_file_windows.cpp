/*
 * Keeps a credential in a disk file on Windows, whatever Storage is asked for. The first write()
 * has create() make the file, and its handle stays open until destroy(). The size of the last
 * contents is remembered so that they can be zeroed before they are replaced or the file is
 * deleted. The clean-up zeroes and deletes leftovers whose names match the given prefixes.
 */
#include <algorithm>

#include <windows.h>

#include "platform/private_file_names.h"
#include "platform/private_temp_file.h"

namespace {

std::wstring wide(const std::string& utf8)
{
    // The first call only measures and the second converts; empty or unconvertible text gives 0
    // and so an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

bool write_all(HANDLE h, const char* data, std::size_t size)
{
    while (size > 0) {
        // Large data goes out in parts of at most 1 MiB: 2.5 MiB takes three calls if each part is
        // accepted whole.
        DWORD part = DWORD(std::min<std::size_t>(size, 1 << 20)), done = 0;
        if (!WriteFile(h, data, part, &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

void overwrite(HANDLE h, std::size_t size)
{
    const char zeros[4096] = {};
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return;
    for (std::size_t done = 0; done < size;) {
        // For 10000 bytes the parts are 4096, 4096 and 1808, so the zeros end where the contents
        // did.
        const std::size_t part = std::min(size - done, sizeof zeros);
        if (!write_all(h, zeros, part))
            break;
        done += part;
    }
    FlushFileBuffers(h);
}

}  // namespace

// The library reads the file while it is open here (it may share reading and
// writing); no one may delete it meanwhile, so a clean-up of another run fails on it.
bool PrivateTempFile::create(const std::string& dir, const std::string& prefix, Storage)
{
    for (int attempt = 0; attempt < 100 && !handle_; ++attempt) {
        path_ = dir + "\\" + prefix + unique_part();
        HANDLE h = CreateFileW(wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // INVALID_HANDLE_VALUE is never stored, so a null handle_ means no file throughout the
        // class. Only a name already taken is worth another random one; a different error ends the
        // attempts.
        if (h != INVALID_HANDLE_VALUE)
            handle_ = h;
        else if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!handle_)
        path_.clear();
    on_disk_ = handle_ != nullptr;
    return handle_ != nullptr;
}

int PrivateTempFile::write(const std::string& dir, const std::string& prefix, const char* data,
                           std::size_t size, Storage storage)
{
    if (!handle_ && !create(dir, prefix, storage))
        return -1;
    HANDLE h = static_cast<HANDLE>(handle_);
    overwrite(h, size_);
    // Set before writing, so that after a partial write the failure branch zeroes the full length
    // that may have been reached.
    size_ = size;
    // SetEndOfFile() at position 0 empties the file first; otherwise 1000 new bytes over 3000 old
    // ones would leave a tail of 2000.
    bool ok = SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h) &&
              write_all(h, data, size) && FlushFileBuffers(h);
    if (!ok) {
        overwrite(h, size_);
        size_ = 0;
        return -1;
    }
    return 0;
}

void PrivateTempFile::destroy()
{
    if (!handle_)
        return;
    HANDLE h = static_cast<HANDLE>(handle_);
    overwrite(h, size_);
    // The handle was opened without delete sharing, so it must be closed before DeleteFileW() can
    // work.
    CloseHandle(h);
    DeleteFileW(wide(path_).c_str());
    handle_ = nullptr;
    path_.clear();
    size_ = 0;
    on_disk_ = false;
}

// Files of the user's own temporary folder are the user's; reparse points (links)
// are skipped, and a file still open in a running program cannot be opened for
// deletion.
int remove_stale_private_files(const std::string& dir, const std::vector<std::string>& prefixes)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::wstring name = found.cFileName;
        int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8(std::size_t(n), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), &utf8[0], n, nullptr, nullptr);
        if (!is_own_name(utf8, prefixes))
            continue;
        const std::wstring path = wide(dir) + L"\\" + name;
        // Share mode 0 makes the open fail while another handle is in use; once it succeeds,
        // closing the handle deletes the file.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        LARGE_INTEGER size;
        if (GetFileSizeEx(h, &size))
            overwrite(h, std::size_t(size.QuadPart));
        CloseHandle(h);
        ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}
