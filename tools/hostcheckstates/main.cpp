// Writes, at build time, the module-chain states scripts/host-check.sh puts into a saved
// session in place of a product's own (see its chain_test table):
//   corvid_hostcheckstates <output folder>
// Per state and format, "<name>.vst3" holds what a VST3 host keeps of the plug-in (a preset
// file of the component's and the controller's states) and "<name>.vst2" the VST2 bank chunk.
// Each state is made through the product's own VST3 component, so it has the layout of this
// build; the VST2 chunk is the same state taken in and given back by a VST2 instance.
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/Resources.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace corvid;
using namespace Steinberg;

intptr_t plainHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void write(const boost::filesystem::path& path, const std::string& bytes)
{
    const boost::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.good())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    boost::filesystem::rename(temporary, path);
}

// A VST3 instance of the product, the chain put into its lanes by `fill`; writes both files.
template <typename Fill>
void writeState(const boost::filesystem::path& folder, const std::string& name, int32_t product, Fill fill)
{
    IPluginFactory* factory = createVst3Factory(product);
    PClassInfo info;
    Vst::IComponent* component = nullptr;
    if (!factory || factory->getClassInfo(0, &info) != kResultOk
        || factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
        throw std::runtime_error("no VST3 instance of " + name);
    component->initialize(nullptr);
    Vst::IEditController* controller = nullptr;
    component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller));
    auto* adapter = dynamic_cast<Vst3*>(controller);
    if (!controller || !adapter)
        throw std::runtime_error("no VST3 controller of " + name);
    fill(adapter->getInstance());

    MemoryStream preset;
    if (!Vst::PresetFile::savePreset(&preset, FUID::fromTUID(info.cid), component, controller))
        throw std::runtime_error("the VST3 preset of " + name + " was not written");
    write(folder / (name + ".vst3"), std::string(preset.getData(), size_t(preset.getSize())));

    // The host state without its VST3 frame (a marker word and the length) is the VST2 chunk.
    MemoryStream state;
    if (component->getState(&state) != kResultOk || state.getSize() < 8)
        throw std::runtime_error("no VST3 state of " + name);
    std::string blob(state.getData() + 8, size_t(state.getSize() - 8));
    controller->release();
    component->terminate();
    component->release();
    factory->release();

    vst2::AEffect* effect = vst2PluginMain(product, &plainHost);
    if (!effect)
        throw std::runtime_error("no VST2 instance of " + name);
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0);
    };
    dispatch(vst2::effOpen);
    if (dispatch(vst2::effSetChunk, intptr_t(blob.size()), blob.data()) != 1)
        throw std::runtime_error("the VST2 instance of " + name + " refused the state");
    void* chunk = nullptr;
    const intptr_t size = dispatch(vst2::effGetChunk, 0, &chunk);
    if (size <= 0 || !chunk)
        throw std::runtime_error("no VST2 chunk of " + name);
    write(folder / (name + ".vst2"), std::string(static_cast<const char*>(chunk), size_t(size)));
    dispatch(vst2::effClose);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_hostcheckstates <output folder>\n");
        return 2;
    }
    try {
        initResourceRoot();
        clearResourceCache();
        hosting::startHosting();
        const boost::filesystem::path folder(argv[1]);
        boost::filesystem::create_directories(folder);
        // The small modular host: lane 1 a gain module at -6 dB, lane 2 the limiter (a -12 dB
        // tone stays below its threshold), lanes in sequence.
        writeState(folder, "Varnick-gain-limiter", quenta::kProductId, [](const PluginInstance& instance) {
            auto model = std::dynamic_pointer_cast<quenta::QuentaEditorModel>(instance.editorModel);
            if (!model)
                throw std::runtime_error("no small modular host model");
            auto gain = TipletFactory::instance()->createInstance(gain::kProductId, 1, 1);
            auto impl = std::dynamic_pointer_cast<TipletInstanceImpl>(gain);
            auto settings =
                impl ? std::dynamic_pointer_cast<gain::GainEditorModel>(impl->frontInstance().editorModel) : nullptr;
            if (!settings)
                throw std::runtime_error("the gain module has no settings");
            const uint32_t front[] = {0};
            gain->setParameterByPath(gain::GainIndex::gain, front, settings->gain.mapper->toNormalised(0.501187f));
            model->lanes[0].modules.append(gain);
            auto limiter = TipletFactory::instance()->createInstance(limiter::kProductId, 2, 1);
            if (!limiter)
                throw std::runtime_error("no limiter module");
            model->lanes[1].modules.append(limiter);
        });
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvid_hostcheckstates: %s\n", e.what());
        return 1;
    }
}
