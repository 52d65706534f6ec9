// Feeds arbitrary bytes to the host-state and preset loaders of a gain-shaped instance and of
// the two modular hosts. A blob that is not accepted must leave the instance exactly as it was.
//
// One instance per kind (with or without undo, two host kinds) is built once and put back
// to its fresh state before every input, unless a refused input left it as it was (a reset
// costs more than the rest of an input); the first byte picks the kind, the loader and
// whether the instance is edited first. With bit 0x10 of the first byte the multiband host
// reads the input instead (with 0x20 as well, the small host): the next three bytes pick the
// header (format 1 to 6, state version 1000 to the host's current, 1044 or 1038) and the rest
// is the body.

#include "fuzz/FuzzSeeds.h"
#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gondra/GondraProduct.h"
#include "products/quenta/QuentaProduct.h"
#include "tests/control/ControlTestProduct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvid::LoadResult;
using corvid::test::TestInstance;

struct Seen
{
    std::string state;
    std::string preset;
    corvid::PresetFile file;
    bool edited;

    bool operator==(const Seen&) const = default;
};

Seen observe(TestInstance& t)
{
    const bool edited = t.controller->isPresetEdited();
    Seen seen{t.saveState(), t.savePreset(), t.controller->getCurrentPresetFile(), edited};
    t.controller->setPresetEdited(edited);
    return seen;
}

void edit(TestInstance& t)
{
    t.model->gain.setRawValue(2.0f, corvid::ParameterSource::user);
    t.controller->setCurrentPresetFile({{L"User"}, L"Before"});
}

struct Kind
{
    explicit Kind(uint8_t selector) : instance((selector & 2) != 0, (selector & 4) ? 3 : 1), fresh(observe(instance))
    {
        edit(instance);
        edited = observe(instance);
        for (const bool toEdited : {false, true}) {
            reset(toEdited);
            if (!(observe(instance) == (toEdited ? edited : fresh)))
                __builtin_trap(); // the reset must give back the fresh or the edited instance
        }
    }

    // Back to how the instance was built (then edited, when asked): its own saved state
    // loaded again. Cheaper than a reset to defaults, which reads the global settings and
    // the user's account for the preset author every time.
    void reset(bool toEdited)
    {
        if (holding != (toEdited ? 1 : 0)) {
            holding = toEdited ? 1 : 0;
            if (instance.loadState((toEdited ? edited : fresh).state) != LoadResult::accepted)
                __builtin_trap();
        }
        if (instance.undo)
            instance.undo->clear();
    }

    TestInstance instance;
    Seen fresh;
    Seen edited;
    int holding = -1; // 0 fresh, 1 edited, -1 changed since the last reset
};

Kind& kindFor(uint8_t selector)
{
    static std::array<std::unique_ptr<Kind>, 4> kinds;
    auto& kind = kinds[(selector >> 1) & 3];
    if (!kind)
        kind = std::make_unique<Kind>(selector);
    return *kind;
}

std::string le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// A modular host's header from three bytes: format 1 to 6, then the version's offset from
// 1000 (0 to current - 1000) in two bytes. Format 1 has no mode word.
std::string hostHeader(const uint8_t* bytes, int32_t mode, int32_t current)
{
    const int32_t format = 1 + bytes[0] % 6;
    const int32_t version = 1000 + (bytes[1] | bytes[2] << 8) % (current - 999);
    return le32(format) + le32(version) + (format >= 2 ? le32(mode) : std::string());
}

struct HostKind
{
    explicit HostKind(int32_t productId)
        : instance(corvid::ModuleRegistry::create(productId, corvid::HostContext{1, 1, nullptr}))
    {
        if (!instance.controller)
            __builtin_trap();
        fresh = look();
        reset();
        if (!(look() == fresh))
            __builtin_trap();
    }

    std::pair<std::string, std::string> look()
    {
        std::ostringstream state, preset;
        const bool edited = instance.controller->isPresetEdited();
        instance.controller->saveState(state);
        instance.controller->savePreset(preset);
        instance.controller->setPresetEdited(edited);
        return {state.str(), preset.str()};
    }

    void reset()
    {
        if (changed) {
            std::istringstream in(fresh.first);
            if (instance.controller->loadState(in, 0) != LoadResult::accepted)
                __builtin_trap();
            changed = false;
        }
    }

    corvid::PluginInstance instance;
    std::pair<std::string, std::string> fresh;
    bool changed = true;
};

int hostInput(uint8_t selector, const uint8_t* data, size_t size)
{
    static HostKind gondra(corvid::gondra::kProductId);
    static HostKind quenta(corvid::quenta::kProductId);
    HostKind& kind = (selector & 0x20) ? quenta : gondra;
    const int32_t current = (selector & 0x20) ? 1038 : 1044;
    if (size < 3)
        return 0;
    kind.reset();
    const int32_t mode = (selector & 1) ? corvid::StateBlob::presetMode : corvid::StateBlob::hostStateMode;
    std::istringstream in(hostHeader(data, mode, current)
                          + std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    const LoadResult result =
        (selector & 1) ? kind.instance.controller->loadPreset(in, 0) : kind.instance.controller->loadState(in, 0);
    if (result == LoadResult::accepted)
        kind.changed = true;
    else if (!(kind.look() == kind.fresh))
        __builtin_trap();
    const auto& model = *kind.instance.editorModel;
    if (model.getAtomicDepth() != 0 || model.isReadingState())
        __builtin_trap();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    if (selector & 0x10)
        return hostInput(selector, data + 1, size - 1);
    Kind& kind = kindFor(selector);
    const bool edited = (selector & 8) != 0;
    kind.reset(edited);
    TestInstance& t = kind.instance;
    const Seen& before = edited ? kind.edited : kind.fresh;

    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const LoadResult result = (selector & 1) ? t.loadPreset(bytes) : t.loadState(bytes);
    if (result != LoadResult::accepted && !(observe(t) == before))
        __builtin_trap();
    if (result == LoadResult::accepted)
        kind.holding = -1;
    if (t.model->getAtomicDepth() != 0 || t.model->isReadingState())
        __builtin_trap();
    return 0;
}

// Saved host states and presets of fresh and edited instances of every kind.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    std::vector<Seed> out;
    for (uint8_t kind = 0; kind < 8; kind += 2)
        for (const bool edited : {false, true})
            for (const bool preset : {false, true}) {
                TestInstance t((kind & 2) != 0, (kind & 4) ? 3 : 1);
                if (edited)
                    edit(t);
                const auto selector = static_cast<char>(kind | (edited ? 8 : 0) | (preset ? 1 : 0));
                out.push_back({std::string(preset ? "preset" : "state") + (edited ? "-edited" : "-fresh") + "-kind" +
                                   std::to_string(kind >> 1),
                               selector + (preset ? t.savePreset() : t.saveState())});
            }
    // Each modular host's fresh state and preset, each behind the three header bytes of
    // format 6 and its version.
    struct Host
    {
        const char* name;
        int32_t id;
        char selector;
        char version;
    };
    for (const Host& h : {Host{"gondra", corvid::gondra::kProductId, 0x10, 44},
                          Host{"quenta", corvid::quenta::kProductId, 0x30, 38}}) {
        corvid::PluginInstance host = corvid::ModuleRegistry::create(h.id, corvid::HostContext{1, 1, nullptr});
        for (const bool preset : {false, true}) {
            std::ostringstream blob;
            if (preset)
                host.controller->savePreset(blob);
            else
                host.controller->saveState(blob);
            const std::string body = blob.str().substr(12);
            out.push_back({std::string(h.name) + "-" + (preset ? "preset" : "state"),
                           std::string{static_cast<char>(h.selector | (preset ? 1 : 0)), 5, h.version, 0} + body});
        }
    }
    // The small host's older layouts, from the fresh state's parts: the metadata text, then
    // (up to 1036) eight macro names, the edited byte or the reference, and the model's part
    // without the globals flag before format 4.
    corvid::PluginInstance quenta =
        corvid::ModuleRegistry::create(corvid::quenta::kProductId, corvid::HostContext{1, 1, nullptr});
    std::ostringstream fresh;
    quenta.controller->saveState(fresh);
    const std::string blob = fresh.str();
    const uint32_t metaLength = 4 + (static_cast<uint8_t>(blob[12]) | static_cast<uint8_t>(blob[13]) << 8
                                     | static_cast<uint8_t>(blob[14]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(blob[15])) << 24);
    const std::string meta = blob.substr(12, metaLength);
    const std::string model = blob.substr(12 + metaLength + 9);
    std::string names;
    for (int n = 1; n <= 8; ++n)
        names += le32(7) + "Macro " + std::to_string(n);
    const std::string path = le32(0);
    struct Layout
    {
        const char* name;
        uint8_t format; // as the header byte picks it: format - 1
        uint8_t version; // offset from 1000
        std::string body;
    };
    const Layout layouts[] = {
        {"quenta-format1", 0, 20, path + meta + names + "\1" + model.substr(4)},
        {"quenta-format2", 1, 30, meta + names + "\1" + path + model.substr(4)},
        {"quenta-format3", 2, 37, meta + path + "\1" + model.substr(4)},
        {"quenta-version1002", 5, 2, meta + names + le32(0) + le32(0) + "\1" + model},
        {"quenta-version1036", 5, 36, meta + names + le32(0) + le32(0) + "\1" + model},
    };
    for (const Layout& l : layouts)
        out.push_back({l.name, std::string{0x30, static_cast<char>(l.format), static_cast<char>(l.version), 0} + l.body});
    return out;
}
