#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/Logger.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>
#include <vector>

namespace corvid {

// Analysis data handed from a processor to its views, optionally saved with the instance.
class DataBlockBase
{
public:
    DataBlockBase() = default;
    DataBlockBase(const DataBlockBase&) = delete;
    DataBlockBase& operator=(const DataBlockBase&) = delete;
    virtual ~DataBlockBase() = default;

    virtual void readState(StateStream& stream) = 0;
    virtual void writeState(StateStream& stream) = 0;
    virtual void clear() = 0;

    // Highest state mode in which the block is saved (0 never, 1 host state, 2 also presets).
    int32_t stateMode = 0;
    // The product state versions whose saved states hold the block, with the highest mode
    // in which they hold it; the same record parameters use, so the state code treats both alike.
    std::vector<ParameterVersionRange> stateVersions;
};

// A fixed block of N values. One producer (the audio thread) fills it while `ready` is 0
// and stores 1 when it is full; one consumer (the main thread) uses the values after
// seeing 1 and then stores 0. A busy block drops new values, so the producer never waits.
template <typename T, int N>
class DataBlock : public DataBlockBase
{
    static_assert(N > 0);
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr int32_t byteLength = static_cast<int32_t>(N * sizeof(T));

    // Reads the saved length and the values when the length is this block's size; another
    // size is skipped and leaves the block zeroed. A negative or beyond-end length marks the
    // stream as failed (the blob is corrupt) without ever seeking back.
    void readState(StateStream& stream) override
    {
        int32_t length = 0;
        if (stream.in && stream.readInt32(length)) {
            if (length == byteLength) {
                stream.in->read(reinterpret_cast<char*>(data.data()), byteLength);
                if (stream.in->gcount() != byteLength)
                    corrupt(stream, L"Data block ends early; cleared");
            } else if (length < 0) {
                corrupt(stream, L"Data block has a negative length; cleared");
            } else {
                clear();
                stream.in->ignore(length);
                if (stream.in->gcount() != length)
                    corrupt(stream, L"Data block length runs past the end of the state; cleared");
            }
        } else {
            clear();
        }
        changeCount.fetch_add(1);
        changed.emit(*this, -1);
    }

    void writeState(StateStream& stream) override
    {
        if (!stream.out)
            return;
        const bool allZero = std::all_of(data.begin(), data.end(), [](const T& v) { return isZero(v); });
        if (allZero) {
            stream.writeInt32(0);
            return;
        }
        stream.writeInt32(byteLength);
        stream.out->write(reinterpret_cast<const char*>(data.data()), byteLength);
    }

    void clear() override { data.fill(T{}); }

    // Producer side, audio thread: appends up to `count` values at `position` (kept by the
    // producer, 0 at the start). When the block fills up the rest is dropped, `position`
    // returns to 0 and the block is handed over; while it is handed over nothing is written.
    // True when this call handed the block over.
    bool append(const T* values, int count, int& position) noexcept
    {
        if (ready.load() != 0 || count <= 0)
            return false;
        if (position < 0 || position >= N)
            position = 0;
        const int n = std::min(count, N - position);
        std::copy(values, values + n, data.begin() + position);
        position += n;
        if (position < N)
            return false;
        position = 0;
        ready.store(1);
        return true;
    }

    // Consumer side, main thread: true when a complete block awaits; call release() when done.
    bool isReady() const noexcept { return ready.load() == 1; }
    void release() noexcept { ready.store(0); }

    std::atomic<int32_t> changeCount{0};
    std::atomic<int32_t> ready{0};
    std::array<T, N> data{};
    EventSlot<DataBlock&> changed;

private:
    static bool isZero(const T& value)
    {
        // Bytewise, so that -0 and NaN payloads count as data like any other bits.
        static constexpr T zero{};
        return std::memcmp(&value, &zero, sizeof(T)) == 0;
    }

    void corrupt(StateStream& stream, const wchar_t* message)
    {
        clear();
        stream.in->setstate(std::ios::failbit);
        logWarning(message);
    }
};

} // namespace corvid
