/*
 * Loads two saved spectrum choices into their parameters when the controller is built, stores them
 * again when the user changes them, and resets preset parameters on request. The constructor
 * depends on its order: configurations start, the settings are read back, and the change listeners
 * come last. A value read from the settings is checked against its range before it reaches a
 * parameter, and an exception from a write ends in the log.
 */
#include "products/EqualizerControllerBase.h"

#include "engine/core/model/EditorModel.h"
#include "engine/platform/Logger.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextUtils.h"

#include <exception>
#include <vector>

namespace corvid {

namespace {

const wchar_t* const kViewModeKey = L"spectrumViewMode";
const wchar_t* const kFalloffKey = L"spectrumFalloff";

// A settings write that fails (a full disk, a bad folder) costs only the remembered choice.
void storeSetting(SettingsFile& settings, const wchar_t* key, int value)
{
    try {
        settings.put(key, value);
    } catch (const std::exception& e) {
        logWarning(L"Spectrum setting not stored: " + widenBytes(e.what()));
    }
}

} // namespace

EqualizerControllerBase::EqualizerControllerBase(std::shared_ptr<EditorModel> model, HostContext context,
                                                 Choices choices,
                                                 std::function<std::shared_ptr<EditorModel>()> makeScratchModel)
    : ConfigurationController(std::move(model), context, choices.configuration, std::move(makeScratchModel)),
      choices(choices)
{
    startConfigurations();
    restoreSpectrumSettings();
    // Connected after the restore, so the values just read are not written back; only the
    // editor's choices (user source) are stored, not those a state load brings.
    this->choices.spectrum.onValueChanged.connect(
        settingsToken, [this] { storeSetting(*getSettings(), kViewModeKey, this->choices.spectrum.value); },
        ParameterSource::user);
    // this-> picks the member; the bare name would mean the constructor parameter, which hides it
    // here.
    this->choices.falloff.onValueChanged.connect(
        settingsToken, [this] { storeSetting(*getSettings(), kFalloffKey, this->choices.falloff.value); },
        ParameterSource::user);
}

EqualizerControllerBase::~EqualizerControllerBase() = default;

void EqualizerControllerBase::restoreSpectrumSettings()
{
    const std::shared_ptr<SettingsFile> settings = getSettings();
    // -1 stands for a missing key: it fails the range checks below, so the parameter keeps the
    // value it had, as it does for a stored 7.
    const int viewMode = settings->get(kViewModeKey, -1);
    const int falloff = settings->get(kFalloffKey, -1);
    if (viewMode >= 0 && viewMode <= 3)
        choices.spectrum.setRawValue(viewMode, ParameterSource::user);
    if (falloff >= 0 && falloff <= 3)
        choices.falloff.setRawValue(falloff, ParameterSource::user);
}

void EqualizerControllerBase::loadDefaultPreset()
{
    EditorModel& model = *getEditorModel();
    AtomicBlock block(model);
    std::vector<ParameterBase*> reset;
    for (int i = 0; i < model.getAnyParameterCount(); ++i) {
        ParameterBase* p = model.anyParameterAt(i);
        if (!p || p->saveScope != 2 || p->globalIndex != -1 || p->editExempt || p == &choices.eqMode)
            continue;
        reset.push_back(p);
    }
    std::vector<ParameterBase*> begun;
    // A gesture already under way belongs to whoever began it, so it is left out of begun and
    // stays open after the reset.
    for (ParameterBase* p : reset)
        if (!p->gestureActive) {
            p->beginGesture();
            begun.push_back(p);
        }
    for (ParameterBase* p : reset)
        p->resetToDefault(ParameterSource::user);
    for (ParameterBase* p : begun)
        p->endGesture();
    if (choices.resetClearsEdited)
        setPresetEdited(false);
}

} // namespace corvid
