#pragma once

#include <cstddef>

#include <sys/types.h>

// Writes all `size` bytes at `offset`, going on after short writes and
// interrupted calls. False when the descriptor refuses a byte.
bool write_fully(int fd, const void* data, std::size_t size, off_t offset);
