#pragma once

#include <cstdio>
#include <string>

namespace gatewayprobe {

// The file operations of the record, in one place because POSIX and Windows
// differ in how a path can be redirected. On POSIX a record is only ever a
// regular file reached without a symbolic link; on Windows the runtime's own
// calls are used as they are, and MoveFileEx where a rename must replace.

// True when `path` names a regular file (on POSIX itself: a link to one does
// not count).
bool is_record_file(const std::string& path);

// Writes `text` as the whole record; false when it could not be written
// whole, and then no part of it is left under `path`.
// POSIX: refuses when `path` is a link or anything but a regular file; the
// text goes into a new file readable by its owner only, which then takes
// the record's place in one step, so that a reader finds the old record or
// the new one, never an emptied or partly written one. Windows: the file
// is written in place ("w+").
bool write_record(const std::string& path, const std::string& text);

// Opens the record for reading in text mode ("r"), under the same rules.
FILE* open_record(const std::string& path);

// Renames `from` to `to`, replacing a file `to` in one step.
bool rename_replacing(const std::string& from, const std::string& to);

// Renames `from` to `to` unless `to` already exists.
bool rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace gatewayprobe
