#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <typeinfo>

namespace corvid {

// A style key is an empty marker type that names its value type and its default:
//   struct TextSize { using Value = float; static Value defaultValue() { return 10; } };
// Keys live in namespace `styles` or inside the class that reads them. A key's
// identity is its type's std::type_info.
template <typename Key>
concept StyleKey = requires {
    typename Key::Value;
    { Key::defaultValue() } -> std::convertible_to<typename Key::Value>;
};

// Equality of stored values: by value, except weak references, which are equal when
// they point at the same live object (two empty or expired ones are equal).
template <typename T>
bool sameStyleValue(const T& a, const T& b)
{
    return a == b;
}

template <typename T>
bool sameStyleValue(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b)
{
    return a.lock().get() == b.lock().get();
}

// The style values of one component, each under its key: a value set on the component
// itself (local) and one received from its parent (inherited); the local one wins when
// set. Entries are made on demand and never removed. Copying a collection merges it
// into an empty one, so every entry of a copy is a local value. Main thread only.
class StyleCollection
{
public:
    class StyleValue
    {
    public:
        virtual ~StyleValue() = default;
        virtual const std::type_info& keyType() const = 0;
        // The inherited value becomes `from`'s effective value; true when this value's
        // effective value changed. `from` is a value of the same key.
        virtual bool inheritFrom(const StyleValue& from) = 0;
        // The local value becomes `from`'s effective value and counts as set; true when
        // it was not set before or differed.
        virtual bool assignFrom(const StyleValue& from) = 0;
        // A new value of the same key holding this one's effective value, as a set local
        // value or (asInherited) as the inherited value.
        virtual std::unique_ptr<StyleValue> clone(bool asInherited) const = 0;

        // The local value is set on the component.
        bool isSet = false;
    };

    template <StyleKey Key>
    class StyleValueImpl final : public StyleValue
    {
    public:
        using Value = typename Key::Value;

        StyleValueImpl() : localValue(Key::defaultValue()), inheritedValue(localValue) {}

        const std::type_info& keyType() const override { return typeid(Key); }
        Value& local() { return localValue; }
        Value& inherited() { return inheritedValue; }
        const Value& local() const { return localValue; }
        const Value& inherited() const { return inheritedValue; }
        // The effective value.
        const Value& value() const { return isSet ? localValue : inheritedValue; }

        bool inheritFrom(const StyleValue& from) override
        {
            const Value& source = static_cast<const StyleValueImpl&>(from).value();
            const bool changed = !isSet && !sameStyleValue(inheritedValue, source);
            inheritedValue = source;
            return changed;
        }
        bool assignFrom(const StyleValue& from) override
        {
            const Value& source = static_cast<const StyleValueImpl&>(from).value();
            const bool changed = !isSet || !sameStyleValue(localValue, source);
            localValue = source;
            isSet = true;
            return changed;
        }
        std::unique_ptr<StyleValue> clone(bool asInherited) const override
        {
            auto copy = std::make_unique<StyleValueImpl>();
            if (asInherited) {
                copy->inheritedValue = value();
            } else {
                copy->localValue = value();
                copy->isSet = true;
            }
            return copy;
        }

        Value localValue;
        Value inheritedValue;
    };

    using Entries = std::map<const std::type_info*, std::unique_ptr<StyleValue>, std::less<>>;

    StyleCollection() = default;
    StyleCollection(const StyleCollection& other) { merge(other); }
    StyleCollection& operator=(const StyleCollection& other);
    StyleCollection(StyleCollection&&) noexcept = default;
    StyleCollection& operator=(StyleCollection&&) noexcept = default;

    // The key's value, made (unset, both values at the key's default) when missing.
    template <StyleKey Key>
    StyleValueImpl<Key>& get()
    {
        auto& slot = entries_[&typeid(Key)];
        if (!slot)
            slot = std::make_unique<StyleValueImpl<Key>>();
        return static_cast<StyleValueImpl<Key>&>(*slot);
    }

    // The key's value, or null; never makes one.
    template <StyleKey Key>
    const StyleValueImpl<Key>* find() const
    {
        return static_cast<const StyleValueImpl<Key>*>(find(typeid(Key)));
    }
    const StyleValue* find(const std::type_info& key) const;
    StyleValue* find(const std::type_info& key);

    // Makes the value local. False when the key already had that local value.
    template <StyleKey Key>
    bool set(const typename Key::Value& value)
    {
        auto& entry = get<Key>();
        if (entry.isSet && sameStyleValue(entry.localValue, value))
            return false;
        entry.localValue = value;
        entry.isSet = true;
        return true;
    }

    // Takes every value of `other` (its effective value) as a local value, in key order;
    // true when anything changed.
    bool merge(const StyleCollection& other);

    // Makes the entry of `key` from `value` (a clone) or, when it exists, inherits into
    // it; true when the effective value changed (a new entry counts as a change).
    bool inheritEntry(const StyleValue& value);

    const Entries& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

private:
    Entries entries_;
};

} // namespace corvid
