#pragma once

#include <cstdint>

#include <QString>

// A byte count as a short text with decimal units: "999 bytes", "1 KB", "5 GB".
QString format_bytes(uint64_t bytes);
