// Feeds arbitrary bytes to the editor-model state reader, in every mode and format the
// controller can hand it, with and without stored items, and to the models of the host
// proxy, the compressor (with its key-input selector), the limiter, the gate and the
// transient shaper (both with their key-input selectors), the dynamics product, gain, Haas,
// stereo, the formant filter, the filter, the ladder filter, the saturator, the distortion, the phase
// distortion (with its key-input selector), the bitcrush, the chorus, the phaser, the ensemble, the
// flanger, the ring modulator (its "Modulator" selector with any stored id and name), the frequency shifter, the delay, the reverb, the dual delay, the trance gate, the reverser, the resonator, the three-band EQ, the comb filter, the tape stop, the graphic equaliser (its blocks and reference name too), the multiband host's editor model and the test products bound to the version tables of the filter, formant filter, ladder, distortion, bitcrush, phase
// distortion (with its selector), saturation and pitch shifter products.
//
// One model per kind (with or without items, two host kinds, the products plain or hosted)
// is built once and put back to its fresh state before every input; the first byte picks
// the kind, the mode, the format and the version:
//   bit 1 host kind 3 (else 1), bit 2 mode 2 (else 1), bit 3 format 3 (else 6), bit 4 an
//   older version (else the product's own), and bits 0, 5, 6 and 7 the product (productOf).
// First bytes 96-127 (bits 5 and 6 set, bit 7 clear) once picked the compressor as well,
// bit 5 unread; they now say that the second byte picks the product from `laterProducts` by
// its index (a value past the list: the input is passed over) and the body starts after it.
// Bit 0 is unread there. Every input made before keeps its meaning, and a product added to
// the end of the list keeps the meaning of every input made for the others. A product whose
// older bodies span many versions takes, with bit 4 set, a third byte: the version is its
// oldest plus that byte modulo the count of versions, and the body starts after it.
//
// A body the reader refuses must leave the model as it was: no parameter's value and no
// selector's choice changes, no event fires and the model saves as before.

#include "engine/core/model/SidechainSelector.h"
#include "fuzz/FuzzSeeds.h"
#include "products/chorus/ChorusProduct.h"
#include "products/compressor/CompressorProduct.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/gain/GainProduct.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/gate/GateProduct.h"
#include "products/haas/HaasProduct.h"
#include "products/hostproxy/HostProxyProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/frequencyshifter/FrequencyShifterProduct.h"
#include "products/phaser/PhaserProduct.h"
#include "products/pitchshift/PitchShiftProduct.h"
#include "products/reverb/ReverbProduct.h"
#include "products/dualdelay/DualDelayProduct.h"
#include "products/resonator/ResonatorProduct.h"
#include "products/reverser/ReverserProduct.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/EqualizerControllerBase.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/quickeq/QuickEqProduct.h"
#include "products/combfilter/CombFilterProduct.h"
#include "products/tapestop/TapeStopProduct.h"
#include "products/flanger/FlangerProduct.h"
#include "products/ringmod/RingModProduct.h"
#include "products/delay/DelayProduct.h"
#include "products/stereo/StereoProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "products/unison/UnisonProduct.h"
#include "products/filter/FilterProduct.h"
#include "products/ladder/LadderProduct.h"
#include "products/ravelon/RavelonProduct.h"
#include "products/torvax/TorvaxProduct.h"
#include "products/distortion/DistortionProduct.h"
#include "products/phasedistortion/PhaseDistortionProduct.h"
#include "products/bitcrush/BitcrushProduct.h"
#include "products/vocalfilter/VocalFilterProduct.h"
#include "tests/core/EditorModelTestProduct.h"
#include "tests/core/TableTestProduct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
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

// The products a first byte of 96-127 reaches through the second byte, by index. Append only.
struct LaterProduct
{
    const char* name; // a landed product, or the version table a test product is bound to
    // Read when bit 4 is set: a version before the product's own whose trailing entries are
    // in dispute where there is one, else the oldest.
    int32_t olderVersion;
    // Bit 4 reads a version byte: any version from olderVersion to the product's own.
    bool versionByte = false;
    int32_t ownVersion = 0; // with a version byte
};

constexpr LaterProduct laterProducts[] = {
    {"gain", 1000}, {"haas", 1000}, {"stereo", 1000}, {"wtfi", 1039}, {"wtvf", 1030}, {"wtla", 1025},
    {"wtdt", 1037}, {"wtbc", 1035}, {"wtpd", 1000}, {"wtvx", 1032}, {"wtps", 1038}, {"vocalfilter", 1030},
    {"filter", 1039}, {"ladder", 1025}, {"torvax", 1032}, {"distortion", 1037}, {"phasedistortion", 1010},
    {"bitcrush", 1035}, {"chorus", 1035}, {"phaser", 1035}, {"ensemble", 1002}, {"flanger", 1001},
    {"ringmod", 1030}, {"frequencyshifter", 1035}, {"delay", 1036}, {"reverb", 1024},
    {"dualdelay", 1000},
    {"trancegate", 1037}, {"reverser", 1032},
    // The comb filter's and the tape stop's older versions are the ones whose last word is in doubt.
    {"tapestop", 1033}, {"combfilter", 1037}, {"ravelon", 1038}, {"resonator", 1030}, {"pitchshift", 1038},
    {"quickeq", 1015},
    // Place 35 is the multiband host's editor model; the graphic equaliser fills 36 with its
    // bodies of 1001 (one band set) and 37 with those of 1022 (no saved view range). The
    // parametric equaliser at 38 switches its configuration after each read.
    // Place 39 is the small modular host's editor model.
    {"gondra", 1000, true, 1044}, {"graphiceq", 1001}, {"graphiceq", 1022}, {"parametriceq", 1000},
    {"quenta", 1000, true, 1038},
};
constexpr int firstProducts = 7;
constexpr int productCount = firstProducts + static_cast<int>(std::size(laterProducts));
constexpr int gondraProduct = firstProducts + 35;
constexpr int parametricEqProduct = firstProducts + 38;
constexpr int quentaProduct = firstProducts + 39;

bool picksLater(uint8_t selector)
{
    return (selector & 224) == 96;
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

// What an input picks: its selector, its product (firstProducts + i for laterProducts[i], -1
// for none) and where its body starts.
struct Pick
{
    uint8_t selector;
    int product;
    size_t bodyAt;
    int version = -1; // from the version byte; -1: none
};

Pick pickOf(const uint8_t* data, size_t size)
{
    const uint8_t selector = data[0];
    if (!picksLater(selector))
        return {selector, productOf(selector), 1};
    if (size < 2 || data[1] >= std::size(laterProducts))
        return {selector, -1, 2};
    const LaterProduct& later = laterProducts[data[1]];
    if (later.versionByte && (selector & 16)) {
        if (size < 3)
            return {selector, -1, 3};
        const int span = later.ownVersion - later.olderVersion + 1;
        return {selector, firstProducts + data[1], 3, later.olderVersion + data[2] % span};
    }
    return {selector, firstProducts + data[1], 2};
}

// The first bytes of an input that picks `product` with `selector`'s other bits.
std::string prefixOf(uint8_t selector, int product, uint8_t versionByte = 0)
{
    std::string prefix(1, static_cast<char>(selector));
    if (product >= firstProducts)
        prefix += static_cast<char>(product - firstProducts);
    if (product >= firstProducts && laterProducts[product - firstProducts].versionByte && (selector & 16))
        prefix += static_cast<char>(versionByte);
    return prefix;
}

const corvid::test::TableTestLayout& tableLayout(const char* id)
{
    for (const corvid::test::TableTestLayout& layout : corvid::test::tableTestLayouts())
        if (std::string(layout.id) == id)
            return layout;
    __builtin_trap();
}

std::shared_ptr<corvid::EditorModel> makeModel(uint8_t selector, int product, corvid::PluginInstance& keep)
{
    const corvid::HostContext context{optionsFor(selector).hostKind, 0, 0};
    switch (product) {
    case 0: return corvid::test::makeTestProduct(optionsFor(selector));
    case 1: keep = corvid::hostproxy::createPluginInstance(context); break;
    case 2: keep = corvid::compressor::createPluginInstance(context); break;
    case 3: keep = corvid::limiter::createPluginInstance(context); break;
    case 4: keep = corvid::gate::createPluginInstance(context); break;
    case 5: keep = corvid::transientshaper::createPluginInstance(context); break;
    case 6: keep = corvid::dynamics::createPluginInstance(context); break;
    case 7: keep = corvid::gain::createPluginInstance(context); break;
    case 8: keep = corvid::haas::createPluginInstance(context); break;
    case 9: keep = corvid::stereo::createPluginInstance(context); break;
    case firstProducts + 11: keep = corvid::vocalfilter::createPluginInstance(context); break;
    case firstProducts + 12: keep = corvid::filter::createPluginInstance(context); break;
    case firstProducts + 13: keep = corvid::ladder::createPluginInstance(context); break;
    case firstProducts + 14: keep = corvid::torvax::createPluginInstance(context); break;
    case firstProducts + 15: keep = corvid::distortion::createPluginInstance(context); break;
    case firstProducts + 16: keep = corvid::phasedistortion::createPluginInstance(context); break;
    case firstProducts + 17: keep = corvid::bitcrush::createPluginInstance(context); break;
    case firstProducts + 18: keep = corvid::chorus::createPluginInstance(context); break;
    case firstProducts + 19: keep = corvid::phaser::createPluginInstance(context); break;
    case firstProducts + 20: keep = corvid::unison::createPluginInstance(context); break;
    case firstProducts + 21: keep = corvid::flanger::createPluginInstance(context); break;
    case firstProducts + 22: keep = corvid::ringmod::createPluginInstance(context); break;
    case firstProducts + 23: keep = corvid::frequencyshifter::createPluginInstance(context); break;
    case firstProducts + 24: keep = corvid::delay::createPluginInstance(context); break;
    case firstProducts + 25: keep = corvid::reverb::createPluginInstance(context); break;
    case firstProducts + 26: keep = corvid::dualdelay::createPluginInstance(context); break;
    case firstProducts + 27: keep = corvid::trancegate::createPluginInstance(context); break;
    case firstProducts + 28: keep = corvid::reverser::createPluginInstance(context); break;
    case firstProducts + 29: keep = corvid::tapestop::createPluginInstance(context); break;
    case firstProducts + 30: keep = corvid::combfilter::createPluginInstance(context); break;
    case firstProducts + 31: keep = corvid::ravelon::createPluginInstance(context); break;
    case firstProducts + 32: keep = corvid::resonator::createPluginInstance(context); break;
    case firstProducts + 33: keep = corvid::pitchshift::createPluginInstance(context); break;
    case firstProducts + 34: keep = corvid::quickeq::createPluginInstance(context); break;
    case gondraProduct: {
        // The editor model as the instance factory leaves it: spectrum block stored, initialised.
        auto model = std::make_shared<corvid::gondra::GondraEditorModel>(
            corvid::gondra::makePluginDescriptor(context), context);
        model->spectrum = std::make_shared<corvid::gondra::SpectrumBlock>();
        model->initialize();
        return model;
    }
    case firstProducts + 36:
    case firstProducts + 37: keep = corvid::graphiceq::createPluginInstance(context); break;
    case parametricEqProduct: keep = corvid::equalizer::createPluginInstance(context); break;
    case quentaProduct: {
        // The editor model as the instance factory leaves it before the controller: initialised.
        auto model = std::make_shared<corvid::quenta::QuentaEditorModel>(
            corvid::quenta::makePluginDescriptor(context), context);
        model->initialize();
        return model;
    }
    default:
        return corvid::test::makeTableTestProduct(tableLayout(laterProducts[product - firstProducts].name),
                                                  context.hostKind);
    }
    return keep.editorModel;
}

// Notes that the reader took a body.
struct Accepted final : corvid::BodyAccepted
{
    void beforeApply() override { taken = true; }
    bool taken = false;
};

struct Kind
{
    Kind(uint8_t selector, int product)
        : model(makeModel(selector, product, instance)),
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
        model->parameterEvents.valueChanged.connect(
            [this](corvid::ParameterBase&, corvid::ParameterRawData, corvid::ParameterRawData) { ++events; });
        model->stateReadBegins.connect([this](corvid::EditorModel&, unsigned) { ++events; });
        model->changed.connect([this](const corvid::ModelChange&) { ++events; });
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

    // The parametric equaliser: "Configuration" switched away and back after a read. Whatever
    // the read left, the switch back gives it again; the other configuration is then the fresh
    // one again, so no input depends on an earlier one. Returns the save in the input's mode.
    std::string switchConfigurations(int32_t mode, int32_t version)
    {
        auto* eq = dynamic_cast<corvid::equalizer::EqualizerEditorModel*>(model.get());
        auto* controller = dynamic_cast<corvid::EqualizerControllerBase*>(instance.controller.get());
        if (!eq || !controller)
            __builtin_trap();
        if (freshOther.empty())
            freshOther = controller->getOtherConfiguration();
        const int32_t selected = eq->configuration.value;
        eq->configuration.setRawValue(1 - selected, corvid::ParameterSource::user);
        eq->configuration.setRawValue(selected, corvid::ParameterSource::user);
        if (eq->configuration.value != selected || model->getAtomicDepth() != 0 || model->isReadingState())
            __builtin_trap();
        controller->setOtherConfiguration(freshOther);
        return write(*model, mode, version);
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

    // Every parameter's value and every selector's choice, for a refused read to leave as it
    // found them. `compare` says whether they still are.
    bool values(bool compare)
    {
        size_t at = 0;
        bool same = true;
        auto note = [&](corvid::ParameterRawData value) {
            if (compare)
                same = same && at < snapshot.size() && snapshot[at] == value;
            else
                snapshot.push_back(value);
            ++at;
        };
        if (!compare)
            snapshot.clear();
        const int count = model->listedCount();
        for (int i = 0; i < count; ++i)
            if (const corvid::ParameterBase* p = model->listedAt(i))
                note(p->getRaw());
        for (int i = 0; i < model->getSidechainSelectorCount(); ++i)
            if (const auto selector = model->getSidechainSelector(i))
                note(static_cast<corvid::ParameterRawData>(selector->getCurrent().id));
        return same && at == snapshot.size();
    }

    corvid::PluginInstance instance; // keeps the proxy's controller and processors
    std::shared_ptr<corvid::EditorModel> model;
    std::string freshHostState;
    std::string freshPreset;
    bool holdsFresh = false;
    uint64_t events = 0;
    std::vector<corvid::ParameterRawData> snapshot;
    std::string freshOther;
};

Kind& kindFor(uint8_t selector, int product)
{
    static std::array<std::unique_ptr<Kind>, productCount * 4> kinds;
    // Bit 0 gives the test product its items; the later products do not read it.
    const int variant = product >= firstProducts ? (selector & 2) : (selector & 3);
    auto& kind = kinds[static_cast<size_t>(variant | product * 4)];
    if (!kind)
        kind = std::make_unique<Kind>(selector, product);
    return *kind;
}

struct Reading
{
    int32_t mode;
    int32_t format;
    int32_t version;
};

Reading readingFor(uint8_t selector, int product, corvid::EditorModel& model, int pickedVersion = -1)
{
    constexpr int32_t versions[] = {TestProductModel::version, TestProductModel::version, 1039, 1038, 1029, 1027, 1003};
    const bool later = product >= firstProducts;
    const int32_t current = later ? model.getVersion() : versions[product];
    const int32_t older = later ? laterProducts[product - firstProducts].olderVersion : 1000;
    const int32_t version = (selector & 16) ? (pickedVersion >= 0 ? pickedVersion : older) : current;
    return {(selector & 4) ? 2 : 1, (selector & 8) ? 3 : 6, version};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Pick pick = pickOf(data, size);
    if (pick.product < 0)
        return 0;
    Kind& kind = kindFor(pick.selector, pick.product);
    corvid::EditorModel& model = kind.reset();
    const Reading r = readingFor(pick.selector, pick.product, model, pick.version);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data + pick.bodyAt), size - pick.bodyAt));
    StateStream s(r.format, r.version, in, r.mode);
    Accepted accepted;
    s.bodyAccepted = &accepted;
    kind.values(false);
    const uint64_t events = kind.events;
    model.readState(s, 0);

    // Whatever was read must save again.
    const std::string saved = write(model, r.mode, r.version);
    if (model.getAtomicDepth() != 0 || model.isReadingState())
        __builtin_trap();
    kind.settle(r.mode, r.version, saved);
    // The model held its fresh state before the read (reset), so a refused body must leave it so.
    if (!accepted.taken && (kind.events != events || !kind.holdsFresh || !kind.values(true)))
        __builtin_trap();
    if (pick.product == parametricEqProduct)
        kind.settle(r.mode, r.version, kind.switchConfigurations(r.mode, r.version));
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
                const Reading r = readingFor(selector, productOf(selector), *model);
                out.push_back({"kind" + std::to_string(kind) + (edited ? "-edited" : "-fresh") + "-mode" +
                                   std::to_string(r.mode) + "-v" + std::to_string(r.version),
                               static_cast<char>(selector) + write(*model, r.mode, r.version)});
            }
    // The host proxy, plain and hosted, in both modes.
    for (const uint8_t hosted : {0, 2})
        for (const uint8_t reading : {16, 20}) {
            const auto selector = static_cast<uint8_t>(32 | hosted | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, productOf(selector), keep);
            const Reading r = readingFor(selector, productOf(selector), *model);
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
                auto model = makeModel(selector, productOf(selector), keep);
                if (hosted == 0 && model->getSidechainSelectorCount() > 0)
                    model->getSidechainSelector(0)->select(0);
                const Reading r = readingFor(selector, productOf(selector), *model);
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
                auto model = makeModel(selector, productOf(selector), keep);
                if (hosted == 0)
                    model->getSidechainSelector(0)->select(0);
                const Reading r = readingFor(selector, productOf(selector), *model);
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
            auto model = makeModel(selector, productOf(selector), keep);
            if (hosted == 0) {
                model->getAnyParameter(2)->setNormalised(0.8f, corvid::ParameterSource::host); // Low Threshold
                model->getAnyParameter(421)->setNormalised(0.3f, corvid::ParameterSource::host); // Attack
            }
            const Reading r = readingFor(selector, productOf(selector), *model);
            out.push_back({std::string("dynamics") + (hosted ? "-hosted" : "-plain") + "-mode" +
                               std::to_string(r.mode) + "-format" + std::to_string(r.format),
                           static_cast<char>(selector) + write(*model, r.mode, r.version)});
        }
    // The later products: plain in both modes and formats, hosted, and their older bodies; the
    // phase distortion's selector on its input once.
    for (int product = firstProducts; product < productCount; ++product)
        for (const uint8_t reading : {0, 2, 12, 16}) {
            const auto selector = static_cast<uint8_t>(96 | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, product, keep);
            if (reading == 12 && model->getSidechainSelectorCount() > 0)
                model->getSidechainSelector(0)->select(0);
            const Reading r = readingFor(selector, product, *model);
            out.push_back({std::string(laterProducts[product - firstProducts].name) + ((selector & 2) ? "-hosted" : "-plain")
                               + "-mode" + std::to_string(r.mode) + "-format" + std::to_string(r.format) + "-v"
                               + std::to_string(r.version),
                           prefixOf(selector, product) + write(*model, r.mode, r.version)});
        }
    // The multiband host's current body given as one of versions 1000 to 1042, in both modes:
    // the versions where its layout changed.
    const int gondra = gondraProduct;
    for (const uint8_t versionByte : {0, 1, 2, 5, 9, 13, 33, 42})
        for (const uint8_t reading : {16, 20}) {
            const auto selector = static_cast<uint8_t>(96 | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, gondra, keep);
            const Reading r = readingFor(selector, gondra, *model, 1000 + versionByte);
            out.push_back({"gondra-mode" + std::to_string(r.mode) + "-v" + std::to_string(r.version),
                           prefixOf(selector, gondra, versionByte) + write(*model, r.mode, r.version)});
        }
    // The same for the small modular host, versions 1000 to 1038.
    for (const uint8_t versionByte : {0, 2, 3, 6, 7, 26, 27, 35, 36, 37, 38})
        for (const uint8_t reading : {16, 20}) {
            const auto selector = static_cast<uint8_t>(96 | reading);
            corvid::PluginInstance keep;
            auto model = makeModel(selector, quentaProduct, keep);
            const Reading r = readingFor(selector, quentaProduct, *model, 1000 + versionByte);
            out.push_back({"quenta-mode" + std::to_string(r.mode) + "-v" + std::to_string(r.version),
                           prefixOf(selector, quentaProduct, versionByte) + write(*model, r.mode, r.version)});
        }
    return out;
}
