/*
 * Registers one view factory class per process and supplies its functions. The first registration
 * takes a clock value, searches the shared table for a free name from there on, fills in the
 * methods and then publishes the pointer that viewFactoryClass reads without a lock. When a host
 * asks for a view, the unit's own property yields the record, and the record creates the editor
 * view.
 */
#include "engine/formats/au/AuViewFactory.h"

#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace corvid::au {

namespace {

std::atomic<const ViewFactoryClass*> processClass{nullptr};

uint32_t interfaceVersion()
{
    return 0;
}

cf::CFStringRef description()
{
    return runGuarded<cf::CFStringRef>(
        nullptr, [] { return cf::CFStringCreateWithCString(nullptr, "Editor", cf::kCFStringEncodingUTF8); });
}

// The unit answers the address of its record through its own property; only a call that
// succeeded with exactly a pointer's size is believed.
unsigned long uiViewForAudioUnit(AudioUnit unit, CGSize)
{
    return runGuarded(0ul, [&]() -> unsigned long {
        // The API function is tested like a pointer because it can be null; without it the record
        // cannot be reached.
        if (!unit || !AudioUnitGetProperty)
            return 0;
        void* record = nullptr;
        uint32_t size = sizeof record;
        const OSStatus status = AudioUnitGetProperty(unit, WUJAudioUnit::instancePointerProperty,
                                                     kAudioUnitScope_Global, 0, &record, &size);
        if (status != 0 || size != sizeof record || !record)
            return 0;
        return static_cast<WUJAudioUnit*>(record)->createEditorView();
    });
}

} // namespace

ViewFactoryClass* ViewFactoryClassTable::allocate(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    // For a new name operator[] inserts an empty slot, which is filled below; a filled slot means
    // the name is taken.
    auto& entry = classes[name];
    if (entry)
        return nullptr;
    entry = std::make_unique<ViewFactoryClass>();
    entry->name = name;
    return entry.get();
}

const ViewFactoryClass* ViewFactoryClassTable::find(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second.get();
}

ViewFactoryClassTable& viewFactoryClasses()
{
    // Never destroyed: hosts may ask for views until the process ends.
    static auto* table = new ViewFactoryClassTable;
    return *table;
}

std::wstring viewFactoryClassName(uint64_t counter)
{
    char hex[32];
    // A counter of 255 gives "ff", so the class is called WUJCocoaViewFactoryff.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(counter));
    std::wstring name = L"WUJCocoaViewFactory";
    for (const char* c = hex; *c; ++c)
        name.push_back(static_cast<wchar_t>(*c));
    return name;
}

const ViewFactoryClass* allocateViewFactoryClass(ViewFactoryClassTable& table, uint64_t start)
{
    ViewFactoryClass* created = nullptr;
    // Counts up past taken names: if the name ending in ff is taken, the next try ends in 100.
    for (uint64_t t = start; !created; ++t) {
        const std::wstring name = viewFactoryClassName(t);
        created = table.allocate(name);
        if (created)
            logInfo(L"Allocated new view factory class: " + name);
    }
    created->interfaceVersion = &interfaceVersion;
    created->description = &description;
    created->uiViewForAudioUnit = &uiViewForAudioUnit;
    return created;
}

void registerViewFactoryClass()
{
    static std::mutex mutex;
    // Makes the check and the allocation one step; two units created at the same time could
    // otherwise each register a class.
    std::lock_guard<std::mutex> lock(mutex);
    if (processClass.load())
        return;
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    processClass.store(allocateViewFactoryClass(viewFactoryClasses(), now));
}

const ViewFactoryClass* viewFactoryClass()
{
    return processClass.load();
}

} // namespace corvid::au
