#pragma once

// The names of PrivateTempFile's files on disk, shared by its two system halves
// (private_temp_file_posix.cpp, private_temp_file_windows.cpp).

#include <string>
#include <vector>

// Six random letters or digits: the part of a name that makes it unique.
std::string unique_part();

// Whether `name` is one of `prefixes` followed by such a part.
bool is_own_name(const std::string& name, const std::vector<std::string>& prefixes);
