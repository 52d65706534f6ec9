#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/ParameterRawData.h"
#include "engine/core/SharedText.h"
#include "engine/platform/EventSlot.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace corvid {

class EditorModelComponent; // the model component that holds a parameter

// Where a change comes from; passed with every change and used to filter listeners.
namespace ParameterSource {
inline constexpr int32_t host = 0x001;       // host automation, values pulled from the processing side
inline constexpr int32_t user = 0x002;       // an edit in the editor
inline constexpr int32_t state = 0x004;      // state or preset load
inline constexpr int32_t derived = 0x008;    // a change derived from another parameter
inline constexpr int32_t modulation = 0x010; // only the modulation offset changed
inline constexpr int32_t undoRedo = 0x020;
inline constexpr int32_t hosting = 0x040;    // set by a hosting module for a hosted one
// A host value (or one pulled from the processing side) that a rule of the instance changed
// on its way in (a clamp against another parameter): the change is the instance's own then,
// reported to the processor and the host as an edit is, also when the stored value stays.
inline constexpr int32_t overruled = 0x080;
inline constexpr int32_t force = 0x100;      // store and notify even when the value is unchanged
} // namespace ParameterSource

// Which scope applied in a range of product state versions.
struct ParameterVersionRange
{
    int32_t fromVersion = 0;
    int32_t toVersion = 0;
    int32_t saveScope = 0;
};

// A parameter's version ranges. The ranges of a product's table are alike in every
// instance: holders share the table's list (`share`) instead of copying it; assigning
// ranges gives this holder a list of its own. Reads as a const std::vector.
class SharedVersionRanges
{
public:
    using List = std::vector<ParameterVersionRange>;

    SharedVersionRanges() noexcept = default;
    SharedVersionRanges(List ranges) { assign(std::move(ranges)); }
    SharedVersionRanges(std::initializer_list<ParameterVersionRange> ranges) { assign(List(ranges)); }

    // Refers to `lasting` without copying it: a list that outlives every holder (a
    // product's version table).
    static SharedVersionRanges share(const List& lasting) noexcept;

    const List& get() const noexcept { return list ? *list : none(); }
    operator const List&() const noexcept { return get(); }

    bool empty() const noexcept { return get().empty(); }
    std::size_t size() const noexcept { return get().size(); }
    List::const_iterator begin() const noexcept { return get().begin(); }
    List::const_iterator end() const noexcept { return get().end(); }
    const ParameterVersionRange& operator[](std::size_t i) const noexcept { return get()[i]; }
    const ParameterVersionRange& front() const noexcept { return get().front(); }
    const ParameterVersionRange& back() const noexcept { return get().back(); }

private:
    static const List& none() noexcept;
    void assign(List ranges);

    std::shared_ptr<const List> list; // null: no ranges
};

class ParameterBase;

// The events of every parameter of one editor model. Each parameter event fires here first,
// with the same arguments and source mask, then on the parameter itself: whoever follows
// all of a model's parameters (its change reporting, the controller, the format adapters)
// connects once here instead of once per parameter.
struct ParameterEvents
{
    EventSlot<ParameterBase&> nameChanged;
    EventSlot<ParameterBase&, ParameterRawData, ParameterRawData> valueChanged;
    EventSlot<ParameterBase&> gestureBegin;
    EventSlot<ParameterBase&> gestureEnd;
    EventSlot<ParameterBase&, ParameterRawData*> valueChanging;
};

// One event of a parameter: its own connections, and first the model-wide slot `modelSlot` of
// the events its model gave the parameter. Every emit passes the event's own parameter first,
// which is how the event finds that slot: the parameter holds it once for its five events.
template <auto modelSlot, typename... Rest>
class ParameterEvent : public EventSlot<ParameterBase&, Rest...>
{
public:
    void emit(ParameterBase& parameter, Rest... rest, int32_t mask = -1);
};

// Every value the editor side shows, edits, stores, automates or modulates. Values,
// events and gestures belong to the UI thread; getText may be called from any thread.
class ParameterBase
{
public:
    ParameterBase() = default;
    ParameterBase(const ParameterBase&) = delete;
    ParameterBase& operator=(const ParameterBase&) = delete;
    virtual ~ParameterBase();

    virtual ParameterRawData getRaw() const = 0;
    virtual int getRawSize() const = 0;
    virtual void setRaw(ParameterRawData bits, int32_t source) = 0;
    virtual std::shared_ptr<RawParameterMapper> getMapper() const = 0;
    virtual bool hasMapper() const = 0;
    virtual std::type_index getValueType() const = 0;
    virtual std::shared_ptr<RawParameterFormatter> getFormatter() const = 0;
    // User text entry; ignored without a mapper.
    virtual void setFromText(const std::wstring& text) = 0;
    virtual void resetToDefault(int32_t source) = 0;
    // Whether resetToDefault (without force) would store nothing and call nobody but the
    // handlers of the model's events: the value already equals its default within the
    // range, and nothing hears this parameter's own changing event.
    virtual bool resetIsQuiet() const { return false; }
    // The same for setRaw(raw, ParameterSource::state): the candidate `raw`, within the
    // range, equals the value and nothing hears this parameter's own changing event.
    virtual bool storeIsQuiet(ParameterRawData raw) const { return false; }
    // Ignored without a mapper; the store clamps.
    virtual void setNormalised(float normalised, int32_t source) = 0;
    virtual float getNormalised() const;
    // Position plus modulation offset, within [0, 1].
    virtual float getModulatedNormalised() const;
    virtual float getDefaultNormalised() const = 0;
    // The display text, rebuilt at most once per change.
    virtual std::wstring getText() const;
    virtual bool isOfType(std::type_index type) const = 0;
    // The value's 4 raw bytes, little-endian. A short or failed read restores the default.
    // A full read stores as setRaw(raw, ParameterSource::state) does: readers that hold the
    // bytes in memory call that instead.
    virtual void readState(std::istream& in) = 0;
    virtual void writeState(std::ostream& out) const = 0;
    // The display text, uncached; empty without a formatter.
    virtual std::wstring formatText() const = 0;

    // Open or close an edit bracket; opening an open one or closing a closed one does nothing.
    void beginGesture();
    void endGesture();

    // The processor published a new modulation offset: listeners see an unchanged raw value.
    void setModulation(float offset);

    // From now on every event of this parameter also fires on `events` (null: no longer).
    // Editor models call it for the parameters of their component tree.
    void reportTo(ParameterEvents* events) noexcept;
    // Whether this parameter's events fire on `events` first (see reportTo).
    bool reportsTo(const ParameterEvents* events) const noexcept { return modelEvents == events; }

private:
    // A lock of one word: an instance holds hundreds of parameters, and the text is rarely
    // read from two threads at once.
    class TextLock
    {
    public:
        void lock() noexcept
        {
            while (state.exchange(1, std::memory_order_acquire) != 0)
                state.wait(1, std::memory_order_relaxed);
        }
        void unlock() noexcept
        {
            state.store(0, std::memory_order_release);
            state.notify_one();
        }

    private:
        std::atomic<uint32_t> state{0};
    };

public:
    float normalised = 0.0f;
    float modulation = 0.0f;
    std::weak_ptr<EditorModelComponent> owner;
    // Set up from the process-wide copy that every instance shares; a rename gives this
    // parameter a copy of its own.
    SharedText name;
    SharedText helpText;
    ParameterEvent<&ParameterEvents::nameChanged> onNameChanged;
    ParameterEvent<&ParameterEvents::valueChanged, ParameterRawData, ParameterRawData> onValueChanged; // old, new raw
    ParameterEvent<&ParameterEvents::gestureBegin> onGestureBegin;
    ParameterEvent<&ParameterEvents::gestureEnd> onGestureEnd;
    // Before a value is stored; handlers may rewrite the candidate.
    ParameterEvent<&ParameterEvents::valueChanging, ParameterRawData*> onValueChanging;
    SharedVersionRanges versionRanges;
    int32_t index = -1;
    int32_t hostIndex = -1;
    int32_t globalIndex = -1;
    ModulationTargetId targetId{};
    int32_t saveScope = 0; // 0 never stored, 1 host state, 2 host state and presets
    int32_t flow = 0;      // 0 editor-local, 1 input, 2 output
    bool modulatable = false;
    bool editExempt = false;
    bool gestureActive = false;
    bool undoable = true;

private:
    // Beside the flags: it fills what would otherwise be padding in every parameter.
    mutable TextLock textLock;

    template <auto, typename...>
    friend class ParameterEvent;

    // One running emit of the model's handlers for this parameter; unlinks itself also when a
    // handler throws. The parameter's destructor marks every running one gone.
    struct EmitFrame
    {
        explicit EmitFrame(ParameterBase& p) : parameter(p), outer(p.emitFrames) { p.emitFrames = this; }
        EmitFrame(const EmitFrame&) = delete;
        EmitFrame& operator=(const EmitFrame&) = delete;
        ~EmitFrame()
        {
            if (!gone)
                parameter.emitFrames = outer;
        }

        ParameterBase& parameter;
        EmitFrame* outer;
        bool gone = false;
    };

    ParameterEvents* modelEvents = nullptr; // set by reportTo
    EmitFrame* emitFrames = nullptr;

    // Made by the first getText: most parameters' text is never asked for.
    struct TextCache
    {
        std::wstring text;
        bool dirty = true;
    };

    mutable std::unique_ptr<TextCache> textCache;

protected:
    // Runs `store` and invalidates the cached text under the text lock, so that a reader
    // on another thread never keeps text built from the old value.
    template <typename F>
    void storeValue(F&& store)
    {
        std::lock_guard<TextLock> lock(textLock);
        store();
        if (textCache)
            textCache->dirty = true;
    }
};

template <auto modelSlot, typename... Rest>
void ParameterEvent<modelSlot, Rest...>::emit(ParameterBase& parameter, Rest... rest, int32_t mask)
{
    if (ParameterEvents* events = parameter.modelEvents) {
        bool modelAlive = false;
        {
            ParameterBase::EmitFrame frame(parameter);
            modelAlive = (events->*modelSlot).emit(parameter, rest..., mask);
            // A handler there may have destroyed this parameter (with its model or alone).
            if (frame.gone)
                return;
        }
        // The model's events went with it: this parameter reports to nothing any more.
        if (!modelAlive)
            parameter.modelEvents = nullptr;
    }
    EventSlot<ParameterBase&, Rest...>::emit(parameter, rest..., mask);
}

namespace detail {

// Typed storage and the operations common to all parameters of value type T
// (float, int32_t, ModulationSourceId, ModulationTargetId).
template <typename T>
class ParameterImpl : public ParameterBase
{
public:
    T value{};
    T defaultValue{};
    std::shared_ptr<ParameterMapper<T>> mapper;
    std::shared_ptr<ParameterFormatter<T>> formatter;

    // The one configuration call, made right after construction. Fires nothing and does not clamp.
    // The name and help text are shared with every parameter set up with the same texts.
    void setup(std::wstring_view name, const T& defaultValue, std::shared_ptr<ParameterMapper<T>> mapper,
               std::shared_ptr<ParameterFormatter<T>> formatter, bool modulatable, std::wstring_view helpText,
               bool editExempt, int32_t flow, int32_t saveScope, bool undoable);
    // The same with texts already interned: models that set up many alike parameters
    // look their names up once, not once per parameter.
    void setupInterned(const SharedText& name, const T& defaultValue, std::shared_ptr<ParameterMapper<T>> mapper,
               std::shared_ptr<ParameterFormatter<T>> formatter, bool modulatable, const SharedText& helpText,
               bool editExempt, int32_t flow, int32_t saveScope, bool undoable);

    // The typed store: changing event, clamping, change test, changed event.
    void setRawValue(T candidate, int32_t source);

    ParameterRawData getRaw() const override;
    int getRawSize() const override;
    void setRaw(ParameterRawData bits, int32_t source) override;
    std::shared_ptr<RawParameterMapper> getMapper() const override;
    bool hasMapper() const override;
    std::type_index getValueType() const override;
    std::shared_ptr<RawParameterFormatter> getFormatter() const override;
    void setFromText(const std::wstring& text) override;
    void resetToDefault(int32_t source) override;
    bool resetIsQuiet() const override;
    bool storeIsQuiet(ParameterRawData raw) const override;
    void setNormalised(float normalised, int32_t source) override;
    float getDefaultNormalised() const override;
    void readState(std::istream& in) override;
    void writeState(std::ostream& out) const override;
    std::wstring formatText() const override;
};

extern template class ParameterImpl<float>;
extern template class ParameterImpl<int32_t>;
extern template class ParameterImpl<ModulationSourceId>;
extern template class ParameterImpl<ModulationTargetId>;

} // namespace detail

template <typename T, bool isEnum = std::is_enum_v<T>>
class Parameter;

template <>
class Parameter<float, false> : public detail::ParameterImpl<float>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(float); }
};

template <>
class Parameter<int32_t, false> : public detail::ParameterImpl<int32_t>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(int32_t); }
};

// Held as int32 0 or 1 (with a BoolMapper and a bool formatter).
template <>
class Parameter<bool, false> : public detail::ParameterImpl<int32_t>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(bool) || type == typeid(int32_t); }
};

// An enumeration held as int32 (with an EnumMapper<E>).
template <typename E>
class Parameter<E, true> : public detail::ParameterImpl<int32_t>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(E) || type == typeid(int32_t); }
};

template <>
class Parameter<ModulationSourceId, false> : public detail::ParameterImpl<ModulationSourceId>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(ModulationSourceId); }
};

template <>
class Parameter<ModulationTargetId, false> : public detail::ParameterImpl<ModulationTargetId>
{
public:
    ~Parameter() override = default;
    bool isOfType(std::type_index type) const override { return type == typeid(ModulationTargetId); }
};

} // namespace corvid
