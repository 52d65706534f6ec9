/*
 * Builds the inner modular host, puts it into the editor model's chain and gives the base
 * controller what it needs to keep snapshots. Construction starts the configurations first and
 * then fills the chain, which is left alone if it already holds something. A configuration that
 * throws while it is read costs one log line, and the host is kept as far as it got. Loading the
 * default is separate: it resets preset parameters in one undo group and does not touch the chain.
 */
#include "products/vandrel/VandrelController.h"

#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextUtils.h"
#include "products/modular/HostDspModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/vandrel/VandrelProduct.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <vector>

namespace corvid::vandrel {

namespace {

constexpr int32_t kExternalId = 0x657874; // 'ext'

ConfigurationController::Options snapshotOptions()
{
    ConfigurationController::Options o;
    o.withText = false;
    o.withModulations = false;
    o.keepsEditedMark = true;
    // A fixed number, one below the current stateVersion of 1004: raising stateVersion must not
    // move it along.
    o.editedMarkSince = 1003;
    o.emptyIsActive = true;
    o.newestVersion = VandrelConstants::stateVersion;
    o.switchGroupName = L"Switch snapshot";
    return o;
}

// Handed to the base as a factory, so each call gives a fresh model apart from the live one.
// Nothing here loads an inner host into it.
std::shared_ptr<EditorModel> scratchModel()
{
    const HostContext context{1, 0, nullptr};
    auto model = std::make_shared<VandrelEditorModel>(makePluginDescriptor(context), context);
    model->initialize();
    return model;
}

// One report per process: every instance reads the same resource.
void reportConfigurationOnce(const std::wstring& what)
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        logWarning(L"Vandrel: the bundled configuration " + what + L"; running what could be built");
}

// Whether any module in the inner host's chains is one this build cannot create.
bool holdsUnknownModule(TipletInstance& inner)
{
    // An instance of another type, or one without an editor model, also gives false, so false does
    // not prove that the chains were looked at.
    auto* impl = dynamic_cast<TipletInstanceImpl*>(&inner);
    if (!impl || !impl->moduleInstance().editorModel)
        return false;
    EditorModel& model = *impl->moduleInstance().editorModel;
    for (int i = 0; i < model.getTipletListCount(); ++i)
        if (const auto list = model.getTipletList(i))
            for (int k = 0; k < list->size(); ++k)
                if (dynamic_cast<InertTipletInstance*>(list->get(k)))
                    return true;
    return false;
}

} // namespace

std::shared_ptr<TipletInstance> makeInnerHost(const std::string& dump, uint16_t instanceId, int32_t processors)
{
    // The dump opens with an int32 length, so fewer than four bytes cannot hold even that. Longer
    // but damaged data gets past this test and is caught while reading.
    if (dump.size() < 4) {
        reportConfigurationOnce(L"is missing or empty");
        return nullptr;
    }
    hosting::startHosting();
    std::shared_ptr<TipletInstance> inner = TipletFactory::instance()->createInstance(quenta::kProductId, instanceId,
                                                                                      processors);
    if (!inner) {
        reportConfigurationOnce(L"has no small modular host to run in");
        return nullptr;
    }
    // The host exists before its state is read, so a throw half-way still leaves one to return.
    // The catch only logs, and the partial host then gets its input source like a complete one.
    try {
        // The header a state reader expects, then the configuration as it stands.
        std::istringstream in(dump);
        StateStream s(StateBlob::newestKnownFormat, 1000, in, StateBlob::hostStateMode);
        inner->readState(s, 0);
        if (holdsUnknownModule(*inner))
            reportConfigurationOnce(L"holds a module this build cannot create");
    } catch (const std::exception& e) {
        reportConfigurationOnce(L"cannot be read (" + widenBytes(e.what()) + L")");
    }
    inner->setInputSources(
        std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{{L"External", kExternalId, 0, true}}));
    // No panel of the inner host is ever shown and its routing is the configuration's for
    // good: the sources no route reads (everything but the macros) need not run.
    if (auto impl = std::dynamic_pointer_cast<TipletInstanceImpl>(inner))
        if (auto host = std::dynamic_pointer_cast<modular::HostDspModel>(impl->moduleInstance().dspModel))
            host->onlyRoutedSources = true;
    return inner;
}

// The base is initialised before the member, so it has copied the pointer and read
// model->configuration before std::move empties the parameter.
VandrelController::VandrelController(std::shared_ptr<VandrelEditorModel> model, HostContext context)
    : ConfigurationController(model, context, model->configuration, scratchModel, snapshotOptions()),
      vandrelModel(std::move(model))
{
    startConfigurations();
    loadInnerHost();
}

VandrelController::~VandrelController() = default;

void VandrelController::loadInnerHost()
{
    MasterTipletList& chain = *vandrelModel->innerChain;
    // Keeps a second call from adding another host, and comes before the id is allocated so that
    // no id is used up for nothing.
    if (chain.size() > 0)
        return;
    const uint16_t id = vandrelModel->registry ? vandrelModel->registry->allocateInstanceId() : uint16_t{1};
    // As many processors as the product has, so that each of its processors runs its own.
    const int32_t processors = std::max(chain.hostContextValue(), 1);
    // A null result leaves the chain empty: VandrelDsp then has no instance to run and takes over
    // a latency of 0.
    if (auto inner = makeInnerHost(Resource::get(L"VnDl/dump")->bytes, id, processors))
        chain.append(std::move(inner));
}

void VandrelController::loadDefaultPreset()
{
    EditorModel& model = *getEditorModel();
    // Locked once and held to the end, so the group is opened and closed on the same handler, or
    // on none.
    const auto undo = model.undoHandler.lock();
    if (undo)
        undo->beginGroup(L"Load default");
    runGuarded([&] {
        AtomicBlock block(model);
        for (int i = 0; i < model.listedCount(); ++i)
            if (ParameterBase* p = model.listedAt(i); p && p->saveScope == StateBlob::presetMode) {
                // Each reset is a complete user gesture. Parameters of another save scope were
                // passed over above, which is how Configuration keeps its value.
                p->beginGesture();
                p->resetToDefault(ParameterSource::user);
                p->endGesture();
            }
        setPresetEdited(false);
    });
    // Ended in a guarded call of its own: as the last statement of the block above, it would be
    // skipped by a throw from a reset.
    if (undo)
        runGuarded([&] { undo->endGroup(); });
}


} // namespace corvid::vandrel
