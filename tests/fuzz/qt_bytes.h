#pragma once

// Fuzz input bytes as the byte array the Qt code under test takes.

#include <string>

#include <QByteArray>

inline QByteArray bytes_of(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}
