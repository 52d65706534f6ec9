// Feeds arbitrary bytes to the host-state and preset loaders of a gain-shaped instance and of
// the multiband host. A blob that is not accepted must leave the instance exactly as it was.
//
// One instance per kind (with or without undo, two host kinds) is built once and put back
// to its fresh state before every input, unless a refused input left it as it was (a reset
// costs more than the rest of an input); the first byte picks the kind, the loader and
// whether the instance is edited first. With bit 0x10 of the first byte the multiband host
// reads the input instead: the next three bytes pick the header (format 1 to 6, state
// version 1000 to 1044) and the rest is the body.

#include "fuzz/FuzzSeeds.h"
#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gondra/GondraProduct.h"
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

// The multiband host's header from three bytes: format 1 to 6, then the version's offset
// from 1000 (0 to 44) in two bytes. Format 1 has no mode word.
std::string gondraHeader(const uint8_t* bytes, int32_t mode)
{
    const int32_t format = 1 + bytes[0] % 6;
    const int32_t version = 1000 + (bytes[1] | bytes[2] << 8) % 45;
    return le32(format) + le32(version) + (format >= 2 ? le32(mode) : std::string());
}

struct GondraKind
{
    GondraKind() : instance(corvid::ModuleRegistry::create(corvid::gondra::kProductId, corvid::HostContext{1, 1, nullptr}))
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

int gondraInput(uint8_t selector, const uint8_t* data, size_t size)
{
    static GondraKind kind;
    if (size < 3)
        return 0;
    kind.reset();
    const int32_t mode = (selector & 1) ? corvid::StateBlob::presetMode : corvid::StateBlob::hostStateMode;
    std::istringstream in(gondraHeader(data, mode) + std::string(reinterpret_cast<const char*>(data + 3), size - 3));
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
        return gondraInput(selector, data + 1, size - 1);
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
    // The multiband host's fresh state and preset, each behind the three header bytes of
    // format 6 and version 1044.
    corvid::PluginInstance gondra =
        corvid::ModuleRegistry::create(corvid::gondra::kProductId, corvid::HostContext{1, 1, nullptr});
    for (const bool preset : {false, true}) {
        std::ostringstream blob;
        if (preset)
            gondra.controller->savePreset(blob);
        else
            gondra.controller->saveState(blob);
        const std::string body = blob.str().substr(12);
        out.push_back({std::string("gondra-") + (preset ? "preset" : "state"),
                       std::string{static_cast<char>(0x10 | (preset ? 1 : 0)), 5, 44, 0} + body});
    }
    return out;
}
