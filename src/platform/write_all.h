#pragma once

#include <string_view>
#include <sys/types.h>
#include <unistd.h>

// Writes every byte to a descriptor through the write call given (a test's may fail), going on after a
// signal's interruption; false with errno set when it cannot (ENOSPC for a write that makes no progress,
// which would never end).
bool WriteAll(int fd, std::string_view bytes, ssize_t (*write)(int, const void*, size_t) = ::write);
