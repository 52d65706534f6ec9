// Arbitrary bytes as a host state or preset of the saturator: its program bank and its
// earliest layouts, in a VST2 instance (where host states carry the bank) and a VST3 one. A
// load that is not accepted must leave the instance exactly as it was (values, programs,
// preset name and edited mark), and no single allocation may outgrow what the input's bytes
// can justify.
//
// One instance per host kind is built once, with four programs of its own, and put back to
// that state before every input unless a refused input left it as it was. The first byte
// picks the host kind (bit 0) and whether the rest is a host state or a preset (bit 1).

#include "engine/control/Controller.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzStates.h"
#include "products/torvax/TorvaxController.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVAX_FUZZ_WATCHES_ALLOCATIONS 1
#endif
#endif

namespace {

using corvid::LoadResult;

#ifdef TORVAX_FUZZ_WATCHES_ALLOCATIONS
std::atomic<bool> watching{false};
std::atomic<std::size_t> largestBlock{0};

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

void onBankAllocate(const volatile void*, std::size_t size)
{
    if (watching.load(std::memory_order_relaxed) && size > largestBlock.load(std::memory_order_relaxed))
        largestBlock.store(size, std::memory_order_relaxed);
}

void onBankFree(const volatile void*) {}

const bool bankHooksInstalled = __sanitizer_install_malloc_and_free_hooks(onBankAllocate, onBankFree) != 0;

// A block the load needs whatever the input: the model's snapshot, the undo and log texts.
constexpr std::size_t fixedAllowance = 256 * 1024;
#endif

struct Seen
{
    std::string state;
    int program = 0;
    corvid::PresetFile file;
    bool edited = false;
    bool held = false;

    bool operator==(const Seen&) const = default;
};

struct Kind
{
    explicit Kind(int32_t hostKind)
        : instance(corvid::torvax::createPluginInstance(corvid::HostContext{hostKind, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<corvid::torvax::TorvaxController>(instance.controller);
        model = std::dynamic_pointer_cast<corvid::torvax::TorvaxEditorModel>(instance.editorModel);
        if (!controller || !model)
            __builtin_trap();
        for (int k = 0; k < 4; ++k) {
            controller->setProgram(k);
            model->drive.setNormalised(0.2f * static_cast<float>(k), corvid::ParameterSource::user);
            model->mix.setNormalised(1.0f - 0.2f * static_cast<float>(k), corvid::ParameterSource::user);
            controller->setCurrentPresetFile({{L"User"}, L"Program " + std::to_wstring(k)});
        }
        controller->setProgram(2);
        baseline = saveState();
        reset();
        held = observe();
    }

    std::string saveState() { return corvid::fuzz::savedState(*controller); }

    Seen observe()
    {
        return {saveState(), controller->getProgram(), controller->getCurrentPresetFile(), controller->isPresetEdited(),
                controller->isHoldingNewerState()};
    }

    void reset()
    {
        if (holding)
            return;
        corvid::fuzz::restoreState(*controller, baseline);
        holding = true;
    }

    corvid::PluginInstance instance;
    std::shared_ptr<corvid::torvax::TorvaxController> controller;
    std::shared_ptr<corvid::torvax::TorvaxEditorModel> model;
    std::string baseline;
    Seen held;
    bool holding = false;
};

Kind& kindFor(uint8_t selector)
{
    static std::array<std::unique_ptr<Kind>, 2> kinds;
    auto& kind = kinds[selector & 1];
    if (!kind)
        kind = std::make_unique<Kind>(selector & 1);
    return *kind;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    Kind& kind = kindFor(selector);
    kind.reset();

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
#ifdef TORVAX_FUZZ_WATCHES_ALLOCATIONS
    largestBlock.store(0, std::memory_order_relaxed);
    watching.store(true, std::memory_order_relaxed);
#endif
    const LoadResult result = (selector & 2) ? kind.controller->loadPreset(in, 0) : kind.controller->loadState(in, 0);
#ifdef TORVAX_FUZZ_WATCHES_ALLOCATIONS
    watching.store(false, std::memory_order_relaxed);
    if (bankHooksInstalled && largestBlock.load(std::memory_order_relaxed) > 2 * size + fixedAllowance)
        __builtin_trap();
#endif
    if (result != LoadResult::accepted && !(kind.observe() == kind.held))
        __builtin_trap();
    if (result == LoadResult::accepted)
        kind.holding = false;
    if (kind.model->getAtomicDepth() != 0 || kind.model->isReadingState())
        __builtin_trap();
    return 0;
}

// The banks and presets of both kinds, and earlier records and banks.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    auto word = [](int32_t value) {
        std::string bytes(4, '\0');
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(b)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
        return bytes;
    };
    auto values = [&](int32_t count) {
        std::string bytes = word(count);
        for (int32_t k = 0; k < count; ++k)
            bytes += word(0x3e800000); // 0.25f
        return bytes;
    };
    std::vector<Seed> out;
    for (uint8_t hostKind = 0; hostKind < 2; ++hostKind) {
        Kind kind(hostKind);
        std::ostringstream preset;
        kind.controller->savePreset(preset);
        const std::string tag = "-kind" + std::to_string(hostKind);
        out.push_back({"state" + tag, static_cast<char>(hostKind) + kind.baseline});
        out.push_back({"preset" + tag, static_cast<char>(hostKind | 2) + preset.str()});
        out.push_back({"record" + tag, static_cast<char>(hostKind | 2) + word(1001) + values(7)});
        std::string bank = word(1002);
        for (int r = 0; r < corvid::torvax::TorvaxController::programCount; ++r)
            bank += std::string("Old") + std::string(21, '\0') + std::string(8, '\0') + values(r % 7);
        out.push_back({"legacy-bank" + tag, static_cast<char>(hostKind) + bank});
    }
    return out;
}
