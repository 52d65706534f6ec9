/*
 * Connects the equalizer's editor model to the shared controller base, checking the model's type
 * and supplying a factory for scratch models.
 */
#include "products/equalizer/EqualizerController.h"

#include <stdexcept>

namespace corvid::equalizer {

namespace {

// A null model fails the cast as well and throws.
std::shared_ptr<EqualizerEditorModel> equalizerModelOf(const std::shared_ptr<EditorModel>& model)
{
    auto typed = std::dynamic_pointer_cast<EqualizerEditorModel>(model);
    if (!typed)
        throw std::invalid_argument("parametric EQ controller needs the parametric EQ editor model");
    return typed;
}

EqualizerControllerBase::Choices equalizerChoicesOf(const std::shared_ptr<EditorModel>& model)
{
    // The cast pointer is a temporary; the caller's model keeps this reference valid.
    EqualizerEditorModel& typed = *equalizerModelOf(model);
    return {typed.configuration, typed.spectrum, typed.falloff, typed.eqMode, false};
}

} // namespace

EqualizerController::EqualizerController(std::shared_ptr<EditorModel> model, HostContext context)
    : EqualizerControllerBase(model, context, equalizerChoicesOf(model),
                              [descriptor = model->getDescriptor(), context] {
                                  // Descriptor and context are captured by value, so scratch
                                  // models are made without touching the edited one.
                                  std::shared_ptr<EditorModel> scratch(new EqualizerEditorModel(descriptor, context));
                                  scratch->initialize();
                                  return scratch;
                              }),
      editorModel(equalizerModelOf(model))
{
}

EqualizerController::~EqualizerController() = default;

} // namespace corvid::equalizer
