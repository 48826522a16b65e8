/*
 * Makes and recognises the random names of temporary files; both directions share unique_size, so
 * names made here are matched later by the clean-up.
 */
#include "platform/private_temp_file.h"

#include <random>

#include "platform/private_file_names.h"

namespace {

const std::size_t unique_size = 6;

bool is_unique_part(const std::string& text)
{
    if (text.size() != unique_size)
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

std::string unique_part()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string part;
    // The subtraction leaves out the closing NUL, so the index runs from 0 to 61.
    for (std::size_t i = 0; i < unique_size; ++i)
        part += letters[random() % (sizeof letters - 1)];
    return part;
}

bool is_own_name(const std::string& name, const std::vector<std::string>& prefixes)
{
    for (const std::string& prefix : prefixes) {
        // A name shorter than the prefix compares unequal, so substr() never starts past its end.
        if (name.compare(0, prefix.size(), prefix) == 0 && is_unique_part(name.substr(prefix.size())))
            return true;
    }
    return false;
}

PrivateTempFile::~PrivateTempFile()
{
    destroy();
}
