/*
 * Runs the editor side of the small modular host. The constructor builds one input list and shares
 * it with the sources and with modules as they join a list, then names the MIDI sources and
 * couples the macros with the proxy's. Loading a state passes through one set of older-layout
 * fields, which is emptied, filled and finally applied to the model and controller. The signal
 * connections hang on a life token, so their callbacks end with it.
 */
#include "products/quenta/QuentaController.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/platform/MidiBindings.h"
#include "products/hostproxy/HostProxyModels.h"

#include <optional>

namespace corvid::quenta {

namespace {

constexpr int32_t kExternalId = 0x657874; // 'ext'

} // namespace

// The base class is initialised before the members, so it still gets the model pointer that the
// member then moves from.
QuentaController::QuentaController(std::shared_ptr<QuentaEditorModel> quentaModel, HostContext context)
    : Controller(quentaModel, context), model(std::move(quentaModel)), lifeToken(makeLifeToken())
{
    QuentaEditorModel& m = *model;
    modular::setUpHostSources(m.hostSources(), m.midiBindings.get(), lifeToken);

    // One list for every source and every lane.
    inputSources = std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{
        {L"External", kExternalId, 0, true}, {L"Main", modular::kMainInputId, 1, true}});
    for (auto& lfo : m.lfos)
        lfo.selector.addChoices(inputSources);
    for (auto& envelope : m.envelopes)
        envelope.selector.addChoices(inputSources);
    m.pitch.selector.addChoices(inputSources);

    // Also the modules a loaded state places.
    for (int i = 0; i < m.getTipletListCount(); ++i)
        if (const std::shared_ptr<MasterTipletList> list = m.getTipletList(i))
            list->added.connect(lifeToken, [this](TipletList&, std::shared_ptr<TipletInstance> instance, int) {
                if (instance)
                    instance->setInputSources(inputSources);
            });

    refreshMidiSourceNames();
    hostMacros = modular::coupleHostProxy<hostproxy::HostProxyEditorModel>(m.hostSources(), context, lifeToken);
}

QuentaController::~QuentaController()
{
    // The list callbacks capture this and read inputSources, so they must be cut off before the
    // members below are released.
    lifeToken.reset();
    hostMacros.reset();
    model.reset();
    inputSources.reset();
}

std::vector<std::wstring> QuentaController::getDefaultPresetLocation()
{
    return {L"factory", L"Examples"};
}

std::wstring QuentaController::getParameterDisplayName(const ParameterBase& parameter)
{
    if (std::optional<std::wstring> name = modular::hostSourceDisplayName(model->hostSources(), parameter))
        return *name;
    return Controller::getParameterDisplayName(parameter);
}

int32_t QuentaController::getPresetBrowserMode()
{
    return 1;
}

std::wstring QuentaController::getSettingsName()
{
    return model->getDescriptor().product.getDisplayName();
}

void QuentaController::refreshMidiSourceNames()
{
    if (const std::shared_ptr<MidiBindings>& bindings = model->midiBindings)
        modular::nameLearnableSources(model->hostSources(), *bindings);
}

void QuentaController::readStateBody(StateStream& s, int context)
{
    // Drops anything left by a read that did not reach afterStateBody, so that it is not applied
    // to this state.
    older.clear();
    Controller::readStateBody(s, context);
}

bool QuentaController::readsReferenceFirst(const StateStream& s) const
{
    // Both conditions must hold: format version 2 gives false whatever the mode is.
    return s.formatVersion <= 1 && s.mode <= StateBlob::hostStateMode;
}

void QuentaController::readAfterMetaData(StateStream& s)
{
    older.read(s);
}

void QuentaController::afterStateBody(const StateStream& s)
{
    older.applyNames(model->hostSources());
    older.applyEdited(*this, s);
    // Emptied once taken, so the next state starts without these names.
    older.clear();
}

} // namespace corvid::quenta
