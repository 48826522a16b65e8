#pragma once

// Fuzz input bytes as the byte array the Qt code under test takes.

#include <QByteArray>
#include <string>

inline QByteArray bytes_of(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}
