/*
 * Holds what hosted modules share: modulation offsets, latency reporting and the framing of their
 * state blobs. Saving wraps getState() in a length prefix; loading checks that prefix, gathers the
 * bytes and passes them through loadState() to setState(). The inert variant implements the same
 * calls by keeping its entry and blob in memory.
 */
#include "engine/core/model/TipletInstance.h"

#include "engine/core/model/StateStream.h"
#include "engine/platform/FlagScope.h"

#include <algorithm>
#include <stdexcept>

namespace corvid {

namespace {

std::atomic<uint32_t> latencyChanges{0};

} // namespace

uint32_t TipletInstance::latencyChangesNoted() noexcept
{
    return latencyChanges.load(std::memory_order_acquire);
}

TipletInstance::TipletInstance(uint16_t instanceId, int32_t hostContextValue)
    : id(instanceId), contextValue(hostContextValue)
{
}

TipletInstance::~TipletInstance() = default;

TipletFactoryEntry TipletInstance::factoryEntry() const
{
    return TipletFactory::instance()->entry(descriptor().id);
}

void TipletInstance::sizeModulationOffsets(int count)
{
    // A count of zero or less gives empty vectors. Both always get the same size, so the setter's
    // single range check covers both.
    const auto n = static_cast<size_t>(count > 0 ? count : 0);
    currentOffsets.assign(n, 0.0f);
    latestOffsets.assign(n, 0.0f);
}

void TipletInstance::setModulationOffsets(int parameter, float current, float latest) noexcept
{
    if (parameter < 0 || static_cast<size_t>(parameter) >= currentOffsets.size())
        return;
    currentOffsets[static_cast<size_t>(parameter)] = current;
    latestOffsets[static_cast<size_t>(parameter)] = latest;
}

// The latency is stored before the mark, and the mark before the count, so a reader that sees the
// new count also finds the mark set. Going from 0 to 64 samples signals once; further blocks at 64
// return early.
void TipletInstance::noteLatency(int32_t samples) noexcept
{
    if (samples == cachedLatency.load(std::memory_order_relaxed))
        return;
    cachedLatency.store(samples, std::memory_order_relaxed);
    latencyMark.store(true, std::memory_order_release);
    latencyChanges.fetch_add(1, std::memory_order_release);
    latencyChanged.emit();
}

void TipletInstance::writeState(StateStream& s)
{
    const char* bytes = nullptr;
    // The pointer belongs to the instance's cache and lasts until the next getState(), so the
    // bytes are written at once.
    const int length = getState(&bytes);
    s.writeInt32(length);
    if (s.out && length > 0)
        s.out->write(bytes, length);
}

void TipletInstance::readState(StateStream& s, int loadArgument)
{
    int32_t length = 0;
    if (!s.readInt32(length))
        length = 0;
    if (length < 0)
        throw std::length_error("hosted module state has a negative length");
    // Read in pieces, so a corrupt length never reserves more than the stream holds.
    std::string bytes;
    constexpr size_t piece = 64 * 1024;
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        const size_t n = std::min(left, piece);
        const size_t at = bytes.size();
        bytes.resize(at + n);
        if (!s.in || !s.in->read(bytes.data() + at, static_cast<std::streamsize>(n)))
            throw std::length_error("hosted module state runs past the end of its data");
        left -= n;
    }
    // Reached only with the complete blob, so a truncated stream leaves the module's state as it
    // was.
    loadState(bytes.data(), static_cast<int>(bytes.size()), loadArgument);
}

void TipletInstance::loadState(const char* bytes, int length, int loadArgument)
{
    FlagScope scope(loading);
    setState(bytes, length, loadArgument);
}

InertTipletInstance::InertTipletInstance(const TipletFactoryEntry& entry, uint16_t instanceId,
                                         int32_t hostContextValue)
    : TipletInstance(instanceId, hostContextValue), entry(entry)
{
    description.id = entry.id;
}

InertTipletInstance::~InertTipletInstance() = default;

// Returns its own copy instead of asking the process-wide factory, so the record survives
// releaseInstance().
TipletFactoryEntry InertTipletInstance::factoryEntry() const
{
    return entry;
}

int InertTipletInstance::getState(const char** bytes)
{
    if (bytes)
        *bytes = blob.data();
    return static_cast<int>(blob.size());
}

void InertTipletInstance::setState(const char* bytes, int length, int)
{
    blob.assign(bytes, bytes + (length > 0 ? length : 0));
}

} // namespace corvid
