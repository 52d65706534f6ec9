/*
 * Adapts the shared equaliser controller to the graphic EQ by checking the model's type, picking
 * out the parameters the base class needs and giving it a factory for scratch models.
 */
#include "products/graphiceq/GraphicEqController.h"

#include <stdexcept>

namespace corvid::graphiceq {

namespace {

// The result shares ownership with the argument. A null pointer fails the cast just as a wrong
// type does, and both throw.
std::shared_ptr<GraphicEqEditorModel> graphicEqModelOf(const std::shared_ptr<EditorModel>& model)
{
    auto typed = std::dynamic_pointer_cast<GraphicEqEditorModel>(model);
    if (!typed)
        throw std::invalid_argument("graphic EQ controller needs the graphic EQ editor model");
    return typed;
}

EqualizerControllerBase::Choices choicesOf(const std::shared_ptr<EditorModel>& model)
{
    GraphicEqEditorModel& typed = *graphicEqModelOf(model);
    return {typed.configuration, typed.spectrum, typed.falloff, typed.eqMode};
}

} // namespace

// The factory captures the descriptor and context, not the model, so it does not keep the model
// alive.
GraphicEqController::GraphicEqController(std::shared_ptr<EditorModel> model, HostContext context)
    : EqualizerControllerBase(model, context,
                              choicesOf(model),
                              [descriptor = model->getDescriptor(), context] {
                                  std::shared_ptr<EditorModel> scratch(new GraphicEqEditorModel(descriptor, context));
                                  scratch->initialize();
                                  return scratch;
                              }),
      graphicEqModel(graphicEqModelOf(model))
{
}

GraphicEqController::~GraphicEqController() = default;

} // namespace corvid::graphiceq
