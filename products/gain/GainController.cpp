/*
 * Keeps the gain's text format in step with the mode. The constructor keeps one formatter per
 * mode, listens to the mode and applies the current one at once; a model of another type makes it
 * throw.
 */
#include "products/gain/GainController.h"

#include <stdexcept>

namespace corvid::gain {

GainController::GainController(std::shared_ptr<EditorModel> model, HostContext context)
    : Controller(model, context), gainModel(std::dynamic_pointer_cast<GainEditorModel>(model))
{
    if (!gainModel)
        throw std::invalid_argument("gain controller needs the gain editor model");
    percentFormatter = std::make_shared<BogusPercentFormatter<float>>();
    // Saved before the first onModeChanged, which may replace the formatter held by the gain.
    dbFormatter = gainModel->gain.formatter;
    gainModel->mode.onValueChanged.connect(listenerToken, [this] { onModeChanged(); });
    onModeChanged();
}

GainController::~GainController() = default;

void GainController::onModeChanged()
{
    std::shared_ptr<ParameterFormatter<float>> selected;
    switch (gainModel->mode.value) {
    case GainConstants::percent: selected = percentFormatter; break;
    case GainConstants::dB: selected = dbFormatter; break;
    default: return;
    }
    GainParameter& gain = gainModel->gain;
    // Already in this format, as on a first call in decibel mode: no redraw is sent.
    if (gain.formatter == selected)
        return;
    gain.replaceFormatter(selected);
    const ParameterRawData raw = gain.getRaw();
    // Views redraw the text; the value itself is unchanged.
    gain.onValueChanged.emit(gain, raw, raw, ParameterSource::derived);
}

} // namespace corvid::gain
