#pragma once

// Takes typed values from a fuzzer's bytes: texts from the front, numbers from the back, so
// that the fuzzer can change one without shifting the other. Once the bytes run out every
// value is empty or zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvid::fuzz {

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    // Up to maxLength bytes, ended early by a backslash that is not followed by another one
    // (a doubled backslash stands for one).
    std::string text(size_t maxLength)
    {
        std::string out;
        while (out.size() < maxLength && size > 0) {
            const char c = static_cast<char>(take());
            if (c == '\\' && size > 0) {
                const char next = static_cast<char>(take());
                if (next != '\\')
                    break;
            }
            out.push_back(c);
        }
        return out;
    }

    uint64_t bits(int count)
    {
        uint64_t value = 0;
        for (int shift = 0; shift < count && size > 0; shift += 8) {
            value |= uint64_t{data[size - 1]} << shift;
            --size;
        }
        return value;
    }

    int inRange(int low, int high)
    {
        const uint64_t span = static_cast<uint64_t>(int64_t{high} - low) + 1;
        return static_cast<int>(low + static_cast<int64_t>(bits(32) % span));
    }

    int64_t integer() { return static_cast<int64_t>(bits(64)); }
    bool flag() { return (bits(8) & 1) != 0; }

private:
    uint8_t take()
    {
        const uint8_t c = *data;
        ++data;
        --size;
        return c;
    }

    const uint8_t* data;
    size_t size;
};

} // namespace corvid::fuzz
