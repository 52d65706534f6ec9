#pragma once

#include "engine/formats/au/abi/AudioUnitAbi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvid::au {

// The class a host instantiates to get a unit's editor view. Its view method answers the
// native view of the unit's editor: an X window placed nowhere, which the host embeds.
struct ViewFactoryClass
{
    std::wstring name;
    uint32_t (*interfaceVersion)() = nullptr;
    // A new string, one reference for the caller.
    cf::CFStringRef (*description)() = nullptr;
    // 0 when the unit is not one of ours or has no view. The size is not used: the view
    // takes the editor's own size.
    unsigned long (*uiViewForAudioUnit)(AudioUnit unit, CGSize size) = nullptr;
};

// Named classes of the process, looked up by name as a host does. Names are unique: a name that
// is taken cannot be allocated again. Thread-safe; classes live until the process ends.
class ViewFactoryClassTable
{
public:
    // Null when the name is taken.
    ViewFactoryClass* allocate(const std::wstring& name);
    const ViewFactoryClass* find(const std::wstring& name) const;

private:
    mutable std::mutex mutex;
    std::map<std::wstring, std::unique_ptr<ViewFactoryClass>> classes;
};

// The table every copy of the factory class of this engine is registered in.
ViewFactoryClassTable& viewFactoryClasses();

// "WUJCocoaViewFactory" and the counter in lower-case hexadecimal.
std::wstring viewFactoryClassName(uint64_t counter);

// Allocates the class under the first free name from the counter value `start` on, logs the
// name and fills in the class's methods.
const ViewFactoryClass* allocateViewFactoryClass(ViewFactoryClassTable& table, uint64_t start);

// The process's one factory class, registered by the first unit made. Null until then.
void registerViewFactoryClass();
const ViewFactoryClass* viewFactoryClass();

} // namespace corvid::au
