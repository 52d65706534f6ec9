#pragma once

#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/Styles.h"

#include <memory>
#include <typeinfo>

namespace corvid {

// What the pointer carries during a window-wide meta mode (files dragged in from the
// desktop, a modulation source being assigned): the payload's class, the payload and
// the test that says which components take part. Copies share the payload and the
// test. The empty payload has all three empty and filters nothing.
class MetaModePayload
{
public:
    class FilterTester
    {
    public:
        virtual ~FilterTester() = default;
        // True when a component with these styles accepts the payload.
        virtual bool test(const StyleCollection& styles) const = 0;
    };

    // Accepts a component whose own styles::MetaModeFilter<P> is set to true, else one
    // whose styles::InheritedMetaModeFilter<P> (own or inherited) is true.
    template <typename P>
    class FilterTesterImpl final : public FilterTester
    {
    public:
        bool test(const StyleCollection& styles) const override
        {
            if (auto own = styles.find<styles::MetaModeFilter<P>>(); own && own->isSet && own->localValue)
                return true;
            if (auto inherited = styles.find<styles::InheritedMetaModeFilter<P>>())
                return inherited->value();
            return false;
        }
    };

    MetaModePayload() = default;

    template <typename P>
    explicit MetaModePayload(const std::shared_ptr<P>& payload)
        : type(&typeid(P)), data(payload), tester(std::make_shared<FilterTesterImpl<P>>())
    {
    }

    // The one empty payload that mouse events carry outside a meta mode.
    static const MetaModePayload& empty();

    const std::type_info* type = nullptr;
    std::shared_ptr<void> data;
    std::shared_ptr<FilterTester> tester;
};

} // namespace corvid
