#pragma once

// Reads a fuzz input from the front, in the small framing the seeds are written
// in (see make_seeds.py). Past the end every read gives zero or empty, so any
// input, also a cut one, is a valid one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    uint8_t byte()
    {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }

    bool flag() { return byte() & 1; }

    uint16_t u16()
    {
        uint16_t lo = byte();
        return uint16_t(lo | byte() << 8);
    }

    uint32_t u32()
    {
        uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }

    // A length byte (0xff: a 16-bit length follows), then that many bytes.
    std::string text()
    {
        size_t length = byte();
        if (length == 0xff)
            length = u16();
        if (length > size_)
            length = size_;
        std::string out(reinterpret_cast<const char*>(data_), length);
        data_ += length;
        size_ -= length;
        return out;
    }

    // A text, repeated up to `max_size` bytes when the next flag is set: long
    // texts without long inputs.
    std::string long_text(size_t max_size)
    {
        std::string piece = text();
        if (!flag() || piece.empty())
            return piece;
        size_t target = std::min(max_size, size_t(u16()) * 16);
        std::string out;
        out.reserve(target);
        while (out.size() + piece.size() <= target)
            out += piece;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
};
