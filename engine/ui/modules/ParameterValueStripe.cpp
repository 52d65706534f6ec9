/*
 * Paints a bar whose filled width is the parameter's modulated value and whose colour tells
 * whether modulations target it. Binding drops the old connections, then follows two sources: the
 * parameter, whose changes only ask for a redraw, and the instance's modulation configuration
 * version, whose changes look the modulations up again. Painting reads the value afresh but takes
 * the modulation state from the stored flag.
 */
#include "engine/ui/modules/ParameterValueStripe.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <algorithm>

namespace corvid {

namespace {

std::shared_ptr<EditorModel> stripeEditorModel(const ParameterBase& parameter)
{
    const auto owner = parameter.owner.lock();
    return owner ? owner->getEditorModel() : nullptr;
}

} // namespace

ParameterValueStripe::ParameterValueStripe() { setFixedHeight(1); }

ParameterValueStripe::~ParameterValueStripe() = default;

void ParameterValueStripe::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (parameter_) {
        // Held weakly, the version may already be gone, and then there is nothing to disconnect.
        if (const auto version = configurationVersion_.lock())
            version->onValueChanged.disconnect(this, &ParameterValueStripe::refreshModulation);
        parameter_->onValueChanged.disconnect(this, &ParameterValueStripe::onParameterValueChanged);
    }
    configurationVersion_.reset();
    parameter_ = parameter;
    // Cleared first, because a parameter without an owner or editor model skips the refresh below
    // and would keep the previous one's colour.
    hasModulation = false;
    if (!parameter_) {
        redraw();
        return;
    }
    auto self = tracker();
    if (const auto model = stripeEditorModel(*parameter_)) {
        if (GlobalsEditorModel* globals = model->getGlobals()) {
            const auto version = model->share<ParameterBase>(&globals->modulationConfigurationVersion);
            version->onValueChanged.then(self, this, &ParameterValueStripe::refreshModulation);
            configurationVersion_ = version;
        }
        refreshModulation();
    }
    parameter_->onValueChanged.then(self, this, &ParameterValueStripe::onParameterValueChanged);
    redraw();
}

void ParameterValueStripe::onParameterValueChanged() { redraw(); }

void ParameterValueStripe::refreshModulation()
{
    bool modulated = false;
    if (parameter_) {
        if (const auto model = stripeEditorModel(*parameter_)) {
            const ModulationTargetId target{ModulationOwner::self, static_cast<uint16_t>(parameter_->index)};
            // The index is tested before the lookup because the cast would wrap a negative one, -1
            // becoming 65535.
            modulated = parameter_->index >= 0 && !model->getModulationsToTarget(target).empty();
        }
    }
    hasModulation = modulated;
    redraw();
}

void ParameterValueStripe::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (stylesDirty(flags))
        redraw();
}

void ParameterValueStripe::paint(Canvas& canvas)
{
    const float v = parameter_ ? std::clamp(parameter_->getModulatedNormalised(), 0.0f, 1.0f) : 0.0f;
    // Written as a negation so that NaN, which passes through the clamp, draws nothing either.
    if (!(v > 0))
        return;
    Paint paint;
    paint.setColor(hasModulation ? themePalette().modulation : getStyle<styles::ActiveColor>());
    canvas.drawRect(Rect{0, 0, size().width * v, size().height}, paint);
}

} // namespace corvid
