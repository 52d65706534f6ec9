// Feeds arbitrary bytes to the editor-model state reader, in every mode and format the
// controller can hand it, with and without stored items, and to the models of the host
// proxy, the compressor (with its key-input selector), the limiter, the gate and the
// transient shaper (both with their key-input selectors) and the dynamics product.
//
// One model per kind (with or without items, two host kinds, the products plain or hosted)
// is built once and put back to its fresh state before every input; the first byte picks
// the kind, the mode, the format and the version.

#include "engine/core/model/SidechainSelector.h"
#include "fuzz/FuzzSeeds.h"
#include "products/compressor/CompressorProduct.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/gate/GateProduct.h"
#include "products/hostproxy/HostProxyProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "tests/core/EditorModelTestProduct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvid::StateStream;
using corvid::test::TestProductModel;

corvid::test::TestProductOptions optionsFor(uint8_t selector)
{
    corvid::test::TestProductOptions options;
    options.withItems = (selector & 1) != 0;
    options.hostKind = (selector & 2) ? 3 : 1;
    return options;
}

std::string write(corvid::EditorModel& model, int32_t mode, int32_t version = TestProductModel::version)
{
    std::ostringstream out;
    StateStream w(StateStream::currentFormatVersion, version, out, mode);
    model.writeState(w);
    return out.str();
}

bool isProxy(uint8_t selector)
{
    return (selector & 32) != 0;
}

// 0 the test product, 1 the host proxy, 2 the compressor, 3 the limiter, 4 the gate, 5 the
// transient shaper, 6 the dynamics product (bit 0 picks it: only the test product has items).
int productOf(uint8_t selector)
{
    if ((selector & 192) == 192)
        return (selector & 1) ? 6 : (selector & 32) ? 5 : 4;
    if (selector & 64)
        return 2;
    if (selector & 128)
        return 3;
    return isProxy(selector) ? 1 : 0;
}

std::shared_ptr<corvid::EditorModel> makeModel(uint8_t selector, corvid::PluginInstance& keep)
{
    const corvid::HostContext context{optionsFor(selector).hostKind, 0, 0};
    switch (productOf(selector)) {
    case 1: keep = corvid::hostproxy::createPluginInstance(context); break;
    case 2: keep = corvid::compressor::createPluginInstance(context); break;
    case 3: keep = corvid::limiter::createPluginInstance(context); break;
    case 4: keep = corvid::gate::createPluginInstance(context); break;
    case 5: keep = corvid::transientshaper::createPluginInstance(context); break;
    case 6: keep = corvid::dynamics::createPluginInstance(context); break;
    default: return corvid::test::makeTestProduct(optionsFor(selector));
    }
    return keep.editorModel;
}

struct Kind
{
    explicit Kind(uint8_t selector)
        : model(makeModel(selector, instance)),
          freshHostState(write(*model, corvid::SaveScope::hostState, model->getVersion())),
          freshPreset(write(*model, corvid::SaveScope::preset, model->getVersion()))
    {
        const std::shared_ptr<corvid::ParameterBase> first = model->getAnyParameter(0);
        if (first)
            first->setNormalised(first->getNormalised() > 0.5f ? 0.1f : 0.9f, corvid::ParameterSource::user);
        reset();
        if (write(*model, corvid::SaveScope::hostState, model->getVersion()) != freshHostState
            || write(*model, corvid::SaveScope::preset, model->getVersion()) != freshPreset)
            __builtin_trap(); // the reset must give back the fresh model
    }

    // Back to how the model was built: the fresh host state read back. An input reads in host
    // state or preset mode, which reaches only what a host state stores, and reading the
    // fresh host state sets all of that again (what it lacks goes back to its default), so
    // no separate reset of every parameter is needed. A difference left over would make
    // inputs depend on earlier ones. Skipped while the model still saves as it did fresh
    // (most inputs are refused, and a reset costs more than the rest of an input).
    corvid::EditorModel& reset()
    {
        if (holdsFresh)
            return *model;
        holdsFresh = true;
        std::istringstream in(freshHostState);
        StateStream s(StateStream::currentFormatVersion, model->getVersion(), in, corvid::SaveScope::hostState);
        model->readState(s, 0);
        return *model;
    }

    // After an input: whether the model still saves, in both modes, as it did fresh. What the
    // input's own save wrote stands for the save in its mode when it was at the model's version.
    void settle(int32_t mode, int32_t version, const std::string& saved)
    {
        auto savedIn = [&](int32_t inMode) {
            return inMode == mode && version == model->getVersion() ? saved
                                                                     : write(*model, inMode, model->getVersion());
        };
        holdsFresh = savedIn(corvid::SaveScope::hostState) == freshHostState
                     && savedIn(corvid::SaveScope::preset) == freshPreset;
    }

    corvid::PluginInstance instance; // keeps the proxy's controller and processors
    std::shared_ptr<corvid::EditorModel> model;
    std::string freshHostState;
    std::string freshPreset;
    bool holdsFresh = false;
};

Kind& kindFor(uint8_t selector)
{
    static std::array<std::unique_ptr<Kind>, 28> kinds;
    auto& kind = kinds[static_cast<size_t>((selector & 3) | productOf(selector) * 4)];
    if (!kind)
        kind = std::make_unique<Kind>(selector);
    return *kind;
}

struct Reading
{
    int32_t mode;
    int32_t format;
    int32_t version;
};

Reading readingFor(uint8_t selector)
{
    constexpr int32_t versions[] = {TestProductModel::version, TestProductModel::version, 1039, 1038, 1029, 1027, 1003};
    const int32_t current = versions[productOf(selector)];
    return {(selector & 4) ? 2 : 1, (selector & 8) ? 3 : 6, (selector & 16) ? 1000 : current};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    Kind& kind = kindFor(selector);
    corvid::EditorModel& model = kind.reset();
    const Reading r = readingFor(selector);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    StateStream s(r.format, r.version, in, r.mode);
    model.readState(s, 0);

    // Whatever was read must save again.
    const std::string saved = write(model, r.mode, r.version);
    if (model.getAtomicDepth() != 0 || model.isReadingState())
        __builtin_trap();
    kind.settle(r.mode, r.version, saved);
    return 0;
}

// States written by fresh and edited models of every kind, in both modes and at the
// current and the oldest version.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    std::vector<Seed> out;
    for (uint8_t kind = 0; kind < 4; ++kind)
        for (const bool edited : {false, true})
            for (const uint8_t reading : {0, 4, 16, 20}) {
                const auto selector = static_cast<uint8_t>(kind | reading);
                auto model = corvid::test::makeTestProduct(optionsFor(selector));
                if (edited) {
                    model->gain.setRawValue(0.8f, corvid::ParameterSource::user);
                    model->size.setRawValue(7, corvid::ParameterSource::user);
                    model->tone.setRawValue(0.1f, corvid::ParameterSource::user);
                    if (model->persistentName)
                        model->persistentName->setName(L"Lead \u00e9t\u00e9", -1);
                    if (model->selector)
                        model->selector->select(4);
                }
                const Reading r = readingFor(selector);
                out.push_back({"kind" + std::to_string(kind) + (edited ? "-edited" : "-fresh") + "-mode" +
                                   std::to_string(r.mode) + "-v" + std::to_string(r.version),
                               static_cast<char>(selector) + write(*model, r.mode, r.version)});
            }
    // The host proxy, plain and hosted, in both modes.
    for (const uint8_t hosted : {0, 2})
        for (const uint8_t reading : {16, 20}) {
            const auto selector = static_cast<uint8_t>(32 | hosted | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, keep);
            const Reading r = readingFor(selector);
            out.push_back({std::string("proxy") + (hosted ? "-hosted" : "-plain") + "-mode" + std::to_string(r.mode),
                           static_cast<char>(selector) + write(*model, r.mode, r.version)});
        }
    // The compressor (its key input chosen when edited) and the limiter, plain and hosted,
    // in both modes and both formats.
    for (const uint8_t product : {64, 128})
        for (const uint8_t hosted : {0, 2})
            for (const uint8_t reading : {0, 4, 8, 12}) {
                const auto selector = static_cast<uint8_t>(product | hosted | reading);
                corvid::PluginInstance keep;
                auto model = makeModel(selector, keep);
                if (hosted == 0 && model->getSidechainSelectorCount() > 0)
                    model->getSidechainSelector(0)->select(0);
                const Reading r = readingFor(selector);
                out.push_back({std::string(product == 64 ? "compressor" : "limiter") + (hosted ? "-hosted" : "-plain") +
                                   "-mode" + std::to_string(r.mode) + "-format" + std::to_string(r.format),
                               static_cast<char>(selector) + write(*model, r.mode, r.version)});
            }
    // The gate and the transient shaper likewise, and as their oldest bodies (version 1000,
    // where the transient shaper's holds no key-input choice).
    for (const uint8_t product : {192, 224})
        for (const uint8_t hosted : {0, 2})
            for (const uint8_t reading : {0, 4, 8, 12, 16}) {
                const auto selector = static_cast<uint8_t>(product | hosted | reading);
                corvid::PluginInstance keep;
                auto model = makeModel(selector, keep);
                if (hosted == 0)
                    model->getSidechainSelector(0)->select(0);
                const Reading r = readingFor(selector);
                out.push_back({std::string(product == 192 ? "gate" : "transientshaper") +
                                   (hosted ? "-hosted" : "-plain") + "-mode" + std::to_string(r.mode) + "-format" +
                                   std::to_string(r.format) + "-v" + std::to_string(r.version),
                               static_cast<char>(selector) + write(*model, r.mode, r.version)});
            }
    // The dynamics product with its thresholds crossed (the controller settles them after a
    // read), plain and hosted, in both modes and both formats.
    for (const uint8_t hosted : {0, 2})
        for (const uint8_t reading : {0, 4, 8, 12}) {
            const auto selector = static_cast<uint8_t>(192 | 1 | hosted | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, keep);
            if (hosted == 0) {
                model->getAnyParameter(2)->setNormalised(0.8f, corvid::ParameterSource::host); // Low Threshold
                model->getAnyParameter(421)->setNormalised(0.3f, corvid::ParameterSource::host); // Attack
            }
            const Reading r = readingFor(selector);
            out.push_back({std::string("dynamics") + (hosted ? "-hosted" : "-plain") + "-mode" +
                               std::to_string(r.mode) + "-format" + std::to_string(r.format),
                           static_cast<char>(selector) + write(*model, r.mode, r.version)});
        }
    return out;
}
