#pragma once

#include "engine/core/Parameter.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace corvid {

// The highest state mode in which a thing is stored. Also the values of `StateStream::mode`.
namespace SaveScope {
inline constexpr int32_t never = 0;
inline constexpr int32_t hostState = 1; // host state only
inline constexpr int32_t preset = 2;    // host state and preset files
} // namespace SaveScope

// Which stored parameter values a reader may leave unstored: those whose store would change
// nothing and call nobody. Only the reader's caller knows who handles the model's events.
class QuietStores
{
public:
    virtual bool leavesAlone(const ParameterBase& parameter, ParameterRawData raw) const = 0;

protected:
    ~QuietStores() = default;
};

// What a reader's caller changes of its own before a body's values arrive (the controller
// resets the stored parameters): the reader runs it once it has found the body readable and
// before it changes anything, so a body it refuses leaves the instance as it was.
class BodyAccepted
{
public:
    virtual void beforeApply() = 0;

protected:
    ~BodyAccepted() = default;
};

// What the state readers and writers pass along. The byte stream is an input stream
// when reading and an output stream when writing; the other pointer stays null.
// All integers in the stream are 32-bit little-endian.
struct StateStream
{
    static constexpr int32_t currentFormatVersion = 6;

    StateStream(int32_t formatVersion, int32_t stateVersion, std::istream& in, int32_t mode)
        : formatVersion(formatVersion), stateVersion(stateVersion), in(&in), mode(mode)
    {
    }
    StateStream(int32_t formatVersion, int32_t stateVersion, std::ostream& out, int32_t mode)
        : formatVersion(formatVersion), stateVersion(stateVersion), out(&out), mode(mode)
    {
    }

    int32_t formatVersion = currentFormatVersion;
    int32_t stateVersion = 0;
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    int32_t mode = SaveScope::hostState;
    // Null: a reader stores every value it reads.
    const QuietStores* quietStores = nullptr;
    // Set by a caller whose input ends with the model's body (the controller's loads): the
    // reader then takes a body of this version or an older one only when it fills the rest of
    // the input. Otherwise it stops after the body and leaves what follows.
    bool bodyEndsInput = false;
    // Null: nothing to run. Every reader of a model's body runs it once, after its check and
    // before its first change.
    BodyAccepted* bodyAccepted = nullptr;

    bool isReading() const { return in != nullptr; }

    // False (and failbit set) when four bytes cannot be read; `value` is then untouched.
    bool readInt32(int32_t& value);
    void writeInt32(int32_t value);

    // Bytes between the read position and the end of the input; 0 when not reading or
    // when the stream cannot tell (not seekable or failed).
    uint64_t remaining();
};

// Whether a blob of this format and state version was written by a newer version than
// `productVersion`: a state version above it (compared unsigned), or a format from 7 to 1000;
// a format word above 1000 is the state version itself.
bool isFromNewerVersion(int32_t formatVersion, int32_t stateVersion, int32_t productVersion);

// The first range whose [fromVersion, toVersion] holds `stateVersion`, or null.
const ParameterVersionRange* findVersionRange(const std::vector<ParameterVersionRange>& ranges,
                                              int32_t stateVersion);

// True when a blob of `stateVersion` written in `mode` holds the thing these ranges describe:
// the first matching range exists and its scope is at least the mode.
bool isStoredIn(const std::vector<ParameterVersionRange>& ranges, int32_t stateVersion, int32_t mode);
inline bool isStoredIn(const std::vector<ParameterVersionRange>& ranges, const StateStream& s)
{
    return isStoredIn(ranges, s.stateVersion, s.mode);
}

} // namespace corvid
