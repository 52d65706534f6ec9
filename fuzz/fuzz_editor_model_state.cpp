// Feeds arbitrary bytes to the editor-model state reader, in every mode and format the
// controller can hand it, with and without stored items, and to the host proxy's model.
//
// One model per kind (with or without items, two host kinds, the proxy plain or hosted) is
// built once and put back to its fresh state before every input; the first byte picks the
// kind, the mode, the format and the version.

#include "engine/core/model/ParameterTree.h"
#include "fuzz/FuzzSeeds.h"
#include "products/hostproxy/HostProxyProduct.h"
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

std::shared_ptr<corvid::EditorModel> makeModel(uint8_t selector, corvid::PluginInstance& keep)
{
    if (!isProxy(selector))
        return corvid::test::makeTestProduct(optionsFor(selector));
    keep = corvid::hostproxy::createPluginInstance(corvid::HostContext{optionsFor(selector).hostKind, 0, 0});
    return keep.editorModel;
}

struct Kind
{
    explicit Kind(uint8_t selector)
        : model(makeModel(selector, instance)),
          freshHostState(write(*model, corvid::SaveScope::hostState)),
          freshPreset(write(*model, corvid::SaveScope::preset))
    {
        const std::shared_ptr<corvid::ParameterBase> first = model->getAnyParameter(0);
        if (first)
            first->setNormalised(first->getNormalised() > 0.5f ? 0.1f : 0.9f, corvid::ParameterSource::user);
        reset();
        if (write(*model, corvid::SaveScope::hostState) != freshHostState
            || write(*model, corvid::SaveScope::preset) != freshPreset)
            __builtin_trap(); // the reset must give back the fresh model
    }

    // Back to how the model was built: defaults for every parameter, the fresh host state
    // for the stored items. A difference left over would make inputs depend on earlier ones.
    corvid::EditorModel& reset()
    {
        corvid::resetAllParameters(*model);
        std::istringstream in(freshHostState);
        StateStream s(StateStream::currentFormatVersion, TestProductModel::version, in, corvid::SaveScope::hostState);
        model->readState(s, 0);
        return *model;
    }

    corvid::PluginInstance instance; // keeps the proxy's controller and processors
    std::shared_ptr<corvid::EditorModel> model;
    std::string freshHostState;
    std::string freshPreset;
};

corvid::EditorModel& modelFor(uint8_t selector)
{
    static std::array<std::unique_ptr<Kind>, 8> kinds;
    auto& kind = kinds[(selector & 3) | (isProxy(selector) ? 4 : 0)];
    if (!kind)
        kind = std::make_unique<Kind>(selector);
    return kind->reset();
}

struct Reading
{
    int32_t mode;
    int32_t format;
    int32_t version;
};

Reading readingFor(uint8_t selector)
{
    return {(selector & 4) ? 2 : 1, (selector & 8) ? 3 : 6, (selector & 16) ? 1000 : TestProductModel::version};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    corvid::EditorModel& model = modelFor(selector);
    const Reading r = readingFor(selector);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    StateStream s(r.format, r.version, in, r.mode);
    model.readState(s, 0);

    // Whatever was read must save again.
    write(model, r.mode, r.version);
    if (model.getAtomicDepth() != 0 || model.isReadingState())
        __builtin_trap();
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
    return out;
}
