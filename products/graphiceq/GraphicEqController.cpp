#include "products/graphiceq/GraphicEqController.h"

#include "engine/platform/Logger.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextUtils.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace corvid::graphiceq {

namespace {

const wchar_t* const kViewModeKey = L"spectrumViewMode";
const wchar_t* const kFalloffKey = L"spectrumFalloff";

std::shared_ptr<GraphicEqEditorModel> graphicEqModelOf(const std::shared_ptr<EditorModel>& model)
{
    auto typed = std::dynamic_pointer_cast<GraphicEqEditorModel>(model);
    if (!typed)
        throw std::invalid_argument("graphic EQ controller needs the graphic EQ editor model");
    return typed;
}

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

GraphicEqController::GraphicEqController(std::shared_ptr<EditorModel> model, HostContext context)
    : ConfigurationController(model, context, graphicEqModelOf(model)->configuration,
                              [descriptor = model->getDescriptor(), context] {
                                  std::shared_ptr<EditorModel> scratch(new GraphicEqEditorModel(descriptor, context));
                                  scratch->initialize();
                                  return scratch;
                              }),
      graphicEqModel(graphicEqModelOf(model))
{
    startConfigurations();
    restoreSpectrumSettings();
    graphicEqModel->spectrum.onValueChanged.connect(
        settingsToken, [this] { storeSetting(*getSettings(), kViewModeKey, graphicEqModel->spectrum.value); },
        ParameterSource::user);
    graphicEqModel->falloff.onValueChanged.connect(
        settingsToken, [this] { storeSetting(*getSettings(), kFalloffKey, graphicEqModel->falloff.value); },
        ParameterSource::user);
}

GraphicEqController::~GraphicEqController() = default;

void GraphicEqController::restoreSpectrumSettings()
{
    const std::shared_ptr<SettingsFile> settings = getSettings();
    const int viewMode = settings->get(kViewModeKey, -1);
    const int falloff = settings->get(kFalloffKey, -1);
    if (viewMode >= 0 && viewMode <= 3)
        graphicEqModel->spectrum.setRawValue(viewMode, ParameterSource::user);
    if (falloff >= 0 && falloff <= 3)
        graphicEqModel->falloff.setRawValue(falloff, ParameterSource::user);
}

// Everything presets store goes back to its default, except the EQ mode: a reset keeps the
// channels the bands act on.
void GraphicEqController::loadDefaultPreset()
{
    EditorModel& model = *graphicEqModel;
    AtomicBlock block(model);
    std::vector<ParameterBase*> reset;
    for (int i = 0; i < model.getAnyParameterCount(); ++i) {
        ParameterBase* p = model.anyParameterAt(i);
        if (!p || p->saveScope != 2 || p->globalIndex != -1 || p->editExempt || p == &graphicEqModel->eqMode)
            continue;
        reset.push_back(p);
    }
    std::vector<ParameterBase*> begun;
    for (ParameterBase* p : reset)
        if (!p->gestureActive) {
            p->beginGesture();
            begun.push_back(p);
        }
    for (ParameterBase* p : reset)
        p->resetToDefault(ParameterSource::user);
    for (ParameterBase* p : begun)
        p->endGesture();
    setPresetEdited(false);
}

} // namespace corvid::graphiceq
