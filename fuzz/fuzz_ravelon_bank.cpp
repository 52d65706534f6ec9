// Arbitrary bytes as a host state or preset of the dispersion product: its program bank, its
// first three layouts (formats 1000 to 1002) and the standard body, in a VST2 instance (where
// host states carry the bank) and a VST3 one. A refused load leaves the instance as it was;
// whatever loads saves again.
//
// The first byte picks the host kind (bit 0) and whether the rest is a host state or a
// preset (bit 1).

#include "engine/control/Controller.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzStates.h"
#include "products/ravelon/RavelonController.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvid::LoadResult;

// Loads each input into a long-lived plug-in instance and compares what can be observed before and
// after. A refused load must leave the instance equal to the snapshot in Kind::held, while an
// accepted one must save to a state that loads again. Kind owns the instance and the baseline
// state that reset() restores before an input, unless the instance still stands there. A failed
// check traps. The seeds are made from separate Kind objects, so building them does not disturb
// the cached ones.
struct Seen
{
    std::string state;
    int program = 0;
    corvid::PresetFile file;
    bool held = false;

    // Being defaulted, the comparison takes in each field, so one added here joins the refusal
    // check once observe() fills it.
    bool operator==(const Seen&) const = default;
};

struct Kind
{
    explicit Kind(int32_t hostKind)
        : instance(corvid::ravelon::createPluginInstance(corvid::HostContext{hostKind, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<corvid::ravelon::RavelonController>(instance.controller);
        model = std::dynamic_pointer_cast<corvid::ravelon::RavelonEditorModel>(instance.editorModel);
        // The casts give null when the factory's objects are of another type, and the code below
        // would then dereference null.
        if (!controller || !model)
            __builtin_trap();
        // Amounts 0, 0.25 and 0.5 and different preset names keep these three programs
        // distinguishable. The program has to be selected before its values are set, and the loop
        // ends with program 2 selected.
        for (int k = 0; k < 3; ++k) {
            controller->setProgram(k);
            model->amount.setNormalised(0.25f * static_cast<float>(k), corvid::ParameterSource::user);
            controller->setCurrentPresetFile({{L"User"}, L"Take " + std::to_wstring(k)});
        }
        // The order matters: holding is still false, so reset() really restores the baseline, and
        // held then records the instance as a restore leaves it, not as the edits above left it.
        // Later inputs start from that same restored condition.
        baseline = saveState();
        reset();
        held = observe();
    }

    std::string saveState() { return corvid::fuzz::savedState(*controller); }

    Seen observe()
    {
        return {saveState(), controller->getProgram(), controller->getCurrentPresetFile(),
                controller->isHoldingNewerState()};
    }

    void reset()
    {
        // After a refused load the caller has already checked that nothing moved, so the restore
        // can be skipped.
        if (holding)
            return;
        corvid::fuzz::restoreState(*controller, baseline);
        holding = true;
    }

    corvid::PluginInstance instance;
    std::shared_ptr<corvid::ravelon::RavelonController> controller;
    std::shared_ptr<corvid::ravelon::RavelonEditorModel> model;
    std::string baseline;
    Seen held;
    // True while the instance stands at the baseline. Whoever changes the instance must clear it,
    // or the next input starts from leftover state.
    bool holding = false;
};

// Instances are built on first use and kept for the whole process, so inputs share them and rely
// on reset(). Only bit 0 counts here: selectors 1 and 3 give the same Kind.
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
    // The selector byte must exist; an input of just that byte goes on as an empty stream.
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    Kind& kind = kindFor(selector);
    kind.reset();

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const LoadResult result = (selector & 2) ? kind.controller->loadPreset(in, 0) : kind.controller->loadState(in, 0);
    // Any result other than accepted counts as a refusal and must have changed nothing.
    if (result != LoadResult::accepted) {
        if (!(kind.observe() == kind.held))
            __builtin_trap();
    } else {
        // Cleared before the checks below, since the instance has left the baseline and the reload
        // moves it again.
        kind.holding = false;
        // What loaded saves again, and that save loads.
        const std::string saved = kind.saveState();
        // The preset's bytes are not compared; this only exercises savePreset on whatever was
        // loaded.
        std::ostringstream preset;
        kind.controller->savePreset(preset);
        std::istringstream again(saved);
        if (kind.controller->loadState(again, 0) != LoadResult::accepted)
            __builtin_trap();
        int program = kind.controller->getProgram();
        if (program < 0 || program >= corvid::ravelon::RavelonController::programCount)
            __builtin_trap();
    }
    // Checked on both paths, because a load that stops early must also close any atomic section
    // and end its state reading.
    if (kind.model->getAtomicDepth() != 0 || kind.model->isReadingState())
        __builtin_trap();
    return 0;
}

// Banks and presets of both kinds, and the first layouts' records and banks.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    // Little-endian, lowest byte first: 1000 is 0x3E8 and gives E8 03 00 00. The unsigned cast
    // keeps the shifts free of sign bits.
    auto word = [](int32_t value) {
        std::string bytes(4, '\0');
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(b)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
        return bytes;
    };
    // A count word followed by that many floats, so values(3) is 16 bytes long.
    auto values = [&](int32_t count) {
        std::string bytes = word(count);
        for (int32_t k = 0; k < count; ++k)
            bytes += word(0x3f000000); // 0.5f
        return bytes;
    };
    std::vector<Seed> out;
    for (uint8_t hostKind = 0; hostKind < 2; ++hostKind) {
        Kind kind(hostKind);
        std::ostringstream preset;
        kind.controller->savePreset(preset);
        const std::string tag = "-kind" + std::to_string(hostKind);
        // The leading byte is the selector the fuzz entry point reads: the host kind alone for a
        // state, with bit 1 set for a preset.
        out.push_back({"state" + tag, static_cast<char>(hostKind) + kind.baseline});
        out.push_back({"preset" + tag, static_cast<char>(hostKind | 2) + preset.str()});
        for (int32_t format : {1000, 1001, 1002}) {
            const std::string f = "-" + std::to_string(format) + tag;
            out.push_back({"record" + f, static_cast<char>(hostKind | 2) + word(format) + values(3)});
            std::string bank = word(format);
            // "Old" is padded with zeros to 24 bytes, then come 8 zero bytes and r % 5 values.
            // Records thus vary in length, from 36 bytes with no values to 52 with four.
            for (int r = 0; r < corvid::ravelon::RavelonController::programCount; ++r)
                bank += std::string("Old") + std::string(21, '\0') + std::string(8, '\0') + values(r % 5);
            out.push_back({"legacy-bank" + f, static_cast<char>(hostKind) + bank});
        }
    }
    return out;
}
