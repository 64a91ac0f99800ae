#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz input read from the front: fixed header bytes, then texts separated by NUL bytes.
class TFuzzInput
{
public:
    TFuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next byte, 0 when the input is used up.
    std::uint8_t Byte()
    {
        return pos_ < size_ ? data_[pos_++] : 0;
    }

    // The bytes up to the next NUL (which is consumed) or to the end.
    std::string Text()
    {
        std::string text;
        while (pos_ < size_ && data_[pos_] != 0) {
            text += static_cast<char>(data_[pos_++]);
        }
        if (pos_ < size_) {
            ++pos_;
        }
        return text;
    }

    // Everything left, NUL bytes included.
    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Stops the run with a message when a property does not hold, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                              \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            __builtin_printf("check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);               \
            __builtin_trap();                                                                              \
        }                                                                                                  \
    } while (false)
