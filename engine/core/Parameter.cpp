/*
 * Runs a parameter's edits through one typed store: raw bits, positions, typed text, resets and
 * state bytes all end in setRawValue. There the changing event may rewrite the candidate, the
 * mapper clamps it, an unchanged value ends the change unless forced, and value and position are
 * both stored before the changed event fires. Setup writes the fields directly and a modulation
 * offset is kept apart from the value, so neither takes that path. The display text is cached: a
 * store marks it dirty under the text lock, and the next getText rebuilds it under the same lock.
 */
#include "engine/core/Parameter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvid {

// The aliasing constructor with an empty owner gives a non-null pointer without a control block:
// copies count nothing and the last holder deletes nothing. An empty list leaves the pointer null,
// so that get() falls back to none().
SharedVersionRanges SharedVersionRanges::share(const List& lasting) noexcept
{
    SharedVersionRanges ranges;
    if (!lasting.empty())
        ranges.list = std::shared_ptr<const List>(std::shared_ptr<const List>(), &lasting);
    return ranges;
}

const SharedVersionRanges::List& SharedVersionRanges::none() noexcept
{
    static const List empty;
    return empty;
}

void SharedVersionRanges::assign(List ranges)
{
    if (ranges.empty())
        list.reset();
    else
        list = std::make_shared<const List>(std::move(ranges));
}

float ParameterBase::getNormalised() const
{
    return normalised;
}

float ParameterBase::getModulatedNormalised() const
{
    const float sum = normalised + modulation;
    // std::clamp would pass a NaN through, as its comparisons with NaN are false. Ordinary
    // overshoot is clamped: 0.75 plus an offset of 0.5 gives 1.
    if (std::isnan(sum))
        return 0.0f;
    return std::clamp(sum, 0.0f, 1.0f);
}

std::wstring ParameterBase::getText() const
{
    std::lock_guard<TextLock> lock(textLock);
    if (!textCache)
        textCache = std::make_unique<TextCache>();
    if (textCache->dirty) {
        // Runs with the text lock held, and that lock is not recursive: a formatter that asked
        // this parameter for its text would wait forever. If formatting throws, the cache stays
        // dirty and the next call tries again.
        textCache->text = formatText();
        textCache->dirty = false;
    }
    return textCache->text;
}

namespace {

// Whether an emit of the slot could call anybody. Loading or resetting a model brackets
// every parameter, and nearly none of them has a gesture listener.
template <typename... Args>
bool gestureSlotHeard(const EventSlot<Args...>& slot)
{
    return slot.isEmitting() || slot.connectionCount() != 0;
}

} // namespace

void ParameterBase::beginGesture()
{
    if (gestureActive)
        return;
    // Set before the emit, so that a handler opening the gesture again returns at once instead of
    // firing a second time.
    gestureActive = true;
    if (gestureSlotHeard(onGestureBegin) || (modelEvents && gestureSlotHeard(modelEvents->gestureBegin)))
        onGestureBegin.emit(*this, -1);
}

void ParameterBase::endGesture()
{
    if (!gestureActive)
        return;
    gestureActive = false;
    if (gestureSlotHeard(onGestureEnd) || (modelEvents && gestureSlotHeard(modelEvents->gestureEnd)))
        onGestureEnd.emit(*this, -1);
}

// Value, position and cached text stay untouched; getModulatedNormalised adds the offset when
// asked. A repeated offset fires nothing, except NaN, which equals nothing and is announced on
// every call.
void ParameterBase::setModulation(float offset)
{
    if (offset == modulation)
        return;
    modulation = offset;
    const ParameterRawData raw = getRaw();
    onValueChanged.emit(*this, raw, raw, ParameterSource::modulation);
}

// Emits can nest, so the walk goes from the innermost frame outwards. A marked frame no longer
// unlinks itself from the destroyed parameter, and its emit returns without firing the parameter's
// own slot.
ParameterBase::~ParameterBase()
{
    // Tell every emit still running the model's handlers that this parameter is gone.
    for (EmitFrame* frame = emitFrames; frame; frame = frame->outer)
        frame->gone = true;
}

void ParameterBase::reportTo(ParameterEvents* events) noexcept
{
    modelEvents = events;
}

namespace detail {

namespace {

template <typename T>
bool sameValue(const T& a, const T& b)
{
    return a == b; // floats: a NaN never equals
}

template <typename T>
T clampToMapper(const ParameterMapper<T>& mapper, T value)
{
    return mapper.clamp(value); // identifiers pass unchanged
}

} // namespace

template <typename T>
void ParameterImpl<T>::setup(std::wstring_view name_, const T& defaultValue_,
                             std::shared_ptr<ParameterMapper<T>> mapper_,
                             std::shared_ptr<ParameterFormatter<T>> formatter_, bool modulatable_,
                             std::wstring_view helpText_, bool editExempt_, int32_t flow_, int32_t saveScope_,
                             bool undoable_)
{
    setupInterned(SharedText::intern(name_), defaultValue_, std::move(mapper_), std::move(formatter_), modulatable_,
                  SharedText::intern(helpText_), editExempt_, flow_, saveScope_, undoable_);
}

template <typename T>
void ParameterImpl<T>::setupInterned(const SharedText& name_, const T& defaultValue_,
                                     std::shared_ptr<ParameterMapper<T>> mapper_,
                                     std::shared_ptr<ParameterFormatter<T>> formatter_, bool modulatable_,
                                     const SharedText& helpText_, bool editExempt_, int32_t flow_,
                                     int32_t saveScope_, bool undoable_)
{
    name = name_;
    // Value and formatter change together under the text lock, since formatText reads both:
    // another thread must not format the new value with the old formatter.
    storeValue([&] {
        value = defaultValue_;
        formatter = std::move(formatter_);
    });
    defaultValue = defaultValue_;
    mapper = std::move(mapper_);
    modulatable = modulatable_;
    helpText = helpText_;
    editExempt = editExempt_;
    flow = flow_;
    saveScope = saveScope_;
    undoable = undoable_;
    if (mapper)
        normalised = mapper->toNormalised(value);
}

template <typename T>
void ParameterImpl<T>::setRawValue(T candidate, int32_t source)
{
    ParameterRawData candidateRaw = toRawData(candidate);
    // Kept to detect a rewrite by a handler, compared as raw bits. A host change (0x001) that was
    // rewritten goes on as 0x180, overruled and force, and so is reported even if the value ends
    // up unchanged.
    const ParameterRawData asked = candidateRaw;
    onValueChanging.emit(*this, &candidateRaw, source);
    candidate = fromRawData<T>(candidateRaw);
    // The host and the processor hold the value the host set; listeners that leave host
    // values alone must hear what the instance made of it.
    if ((source & ParameterSource::host) != 0 && candidateRaw != asked)
        source = (source & ~ParameterSource::host) | ParameterSource::overruled | ParameterSource::force;

    // Clamping after the handlers keeps whatever they wrote within the range. It also comes after
    // the overrule test, so a host value that only the range cuts back still counts as the host's.
    if (mapper)
        candidate = clampToMapper(*mapper, candidate);

    if ((source & ParameterSource::force) == 0 && sameValue(candidate, value))
        return;

    const ParameterRawData old = getRaw();
    storeValue([&] { value = candidate; });
    if (mapper)
        normalised = mapper->toNormalised(value);

    // Comes last: handlers see value and position already in agreement, and no member is touched
    // after they have run.
    onValueChanged.emit(*this, old, getRaw(), source);
}

template <typename T>
ParameterRawData ParameterImpl<T>::getRaw() const
{
    return toRawData(value);
}

template <typename T>
int ParameterImpl<T>::getRawSize() const
{
    return static_cast<int>(sizeof(ParameterRawData));
}

template <typename T>
void ParameterImpl<T>::setRaw(ParameterRawData bits, int32_t source)
{
    setRawValue(fromRawData<T>(bits), source);
}

template <typename T>
std::shared_ptr<RawParameterMapper> ParameterImpl<T>::getMapper() const
{
    return mapper;
}

template <typename T>
bool ParameterImpl<T>::hasMapper() const
{
    return mapper != nullptr;
}

template <typename T>
std::type_index ParameterImpl<T>::getValueType() const
{
    return typeid(T);
}

template <typename T>
std::shared_ptr<RawParameterFormatter> ParameterImpl<T>::getFormatter() const
{
    return formatter;
}

// Stores by way of the position, so the result is the value the mapper gives for that position,
// which need not be the typed number exactly.
template <typename T>
void ParameterImpl<T>::setFromText(const std::wstring& text)
{
    if (!formatter || !mapper)
        return;
    const std::optional<T> typed = formatter->tryParse(text);
    if (!typed)
        return; // text the formatter cannot read leaves the value as it was
    // Into the range first: a value the mapping cannot place (below an exponential range)
    // lands on the nearer end.
    setNormalised(mapper->toNormalised(mapper->clamp(*typed)), ParameterSource::user);
}

// A default outside the mapper's range is clamped by the store here, whereas setup keeps it as
// given.
template <typename T>
void ParameterImpl<T>::resetToDefault(int32_t source)
{
    setRawValue(defaultValue, source);
}

namespace {

// Whether setRawValue(fromRawData<T>(raw)) without force would store nothing and call no
// handler of the parameter's own.
template <typename T>
bool storesNothing(const ParameterImpl<T>& p, ParameterRawData raw)
{
    // A connected handler could rewrite the candidate, so the outcome cannot be foretold and the
    // answer is no.
    if (p.onValueChanging.isEmitting() || p.onValueChanging.connectionCount() != 0)
        return false;
    // The candidate setRawValue would compare, unless a model handler rewrote it.
    T candidate = fromRawData<T>(raw);
    // Clamp and comparison mirror setRawValue and must change with it. With a range of 0 to 1 and
    // a value of 1, a candidate of 1.5 is quiet.
    if (p.mapper)
        candidate = clampToMapper(*p.mapper, candidate);
    return sameValue(candidate, p.value);
}

} // namespace

template <typename T>
bool ParameterImpl<T>::resetIsQuiet() const
{
    return storesNothing(*this, toRawData(defaultValue));
}

template <typename T>
bool ParameterImpl<T>::storeIsQuiet(ParameterRawData raw) const
{
    return storesNothing(*this, raw);
}

template <typename T>
void ParameterImpl<T>::setNormalised(float normalisedValue, int32_t source)
{
    // A position nobody could measure (NaN, infinity) changes nothing, rather than
    // landing on an end of the range.
    if (!mapper || !std::isfinite(normalisedValue))
        return;
    setRawValue(mapper->fromNormalised(normalisedValue), source);
}

template <typename T>
float ParameterImpl<T>::getDefaultNormalised() const
{
    return mapper ? mapper->toNormalised(defaultValue) : 0.0f;
}

template <typename T>
void ParameterImpl<T>::readState(std::istream& in)
{
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    // A short read sets the fail bit as well, so a partly filled buffer is never assembled into a
    // value.
    if (in.fail() || in.bad()) {
        resetToDefault(ParameterSource::state);
        return;
    }
    // Assembled by shifts, so the result does not depend on the machine's byte order: 00 00 80 3F
    // gives 0x3F800000. The bytes are unsigned so that those above 0x7F do not sign-extend.
    const ParameterRawData raw = static_cast<ParameterRawData>(bytes[0]) | (static_cast<ParameterRawData>(bytes[1]) << 8)
        | (static_cast<ParameterRawData>(bytes[2]) << 16) | (static_cast<ParameterRawData>(bytes[3]) << 24);
    setRawValue(fromRawData<T>(raw), ParameterSource::state);
}

template <typename T>
void ParameterImpl<T>::writeState(std::ostream& out) const
{
    const ParameterRawData raw = getRaw();
    const char bytes[4] = {static_cast<char>(raw & 0xFF), static_cast<char>((raw >> 8) & 0xFF),
                           static_cast<char>((raw >> 16) & 0xFF), static_cast<char>((raw >> 24) & 0xFF)};
    out.write(bytes, sizeof(bytes));
}

// Takes no lock itself, because getText calls it with the text lock already held.
template <typename T>
std::wstring ParameterImpl<T>::formatText() const
{
    return formatter ? formatter->format(value) : std::wstring();
}

// The header declares these instantiations extern, so a further value type needs a line both there
// and here.
template class ParameterImpl<float>;
template class ParameterImpl<int32_t>;
template class ParameterImpl<ModulationSourceId>;
template class ParameterImpl<ModulationTargetId>;

} // namespace detail

} // namespace corvid
