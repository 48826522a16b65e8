#pragma once

#include <cstdio>
#include <string>

namespace gatewayprobe {

// The file operations of the record, in one place because POSIX and Windows
// differ in how a path can be redirected. On POSIX a record is only ever a
// regular file reached without a symbolic link; on Windows the runtime's own
// calls are used as they are.

// True when `path` names a regular file (on POSIX itself: a link to one does
// not count).
bool is_record_file(const std::string& path);

// Opens the record for writing and reading, created or emptied ("w+").
// POSIX: refuses a link or anything but a regular file, and creates the
// file readable by its owner only. nullptr on failure.
FILE* create_record(const std::string& path);

// Opens the record for reading in text mode ("r"), under the same rules.
FILE* open_record(const std::string& path);

// Renames `from` to `to` unless `to` already exists.
bool rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace gatewayprobe
