/*
 * Builds the distortion's controls and ties each to a parameter of the editor model. The
 * constructor just looks up the model, and the widgets are made later in populateContent, so the
 * widget accessors return null until then. The type list, "Drive" and "Dynamics" are placed by
 * fixed margins, while a grid lays out the other three knobs.
 */
#include "products/distortion/DistortionPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/distortion/DistortionModels.h"

namespace corvid::distortion {

DistortionPanel::DistortionPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<DistortionEditorModel>(controller->getEditorModel()) : nullptr)
{
}

DistortionPanel::~DistortionPanel() = default;

void DistortionPanel::populateContent(UITiplet& frame)
{
    // Without a model the panel stays empty and its widget pointers remain null.
    if (!model_)
        return;
    DistortionEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Distortion is a versatile distortion effect with a wide selection of algorithms.");
    UIComponent& content = *frame.contentArea;

    // The pointer handed to the knob addresses the parameter but shares ownership of the whole
    // model. A knob holding it keeps the model alive, and the parameter, a plain member, is never
    // deleted by itself.
    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(std::shared_ptr<Parameter<float, false>>(model_, &parameter));
        knob->setSizeVariant(1);
        return knob;
    };

    typePicker_ = std::make_shared<TipletListPicker>();
    typePicker_->setMarginsLeftTop(10, 6);
    typePicker_->setFixedWidth(75);
    typePicker_->setTitleGap(24);
    typePicker_->setAlignment(0);
    typePicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.type));
    content.addChild(typePicker_);

    driveKnob_ = makeKnob(model.drive);
    // Rows are 60 apart, at 6, 66 and 126, which leaves 56 of contentHeight's 182 for the grid.
    // The list ends at 10 + 75 = 85, clear of this column at 107.
    driveKnob_->setMarginsLeftTop(107, 6);
    content.addChild(driveKnob_);
    dynamicsKnob_ = makeKnob(model.dynamics);
    dynamicsKnob_->setMarginsLeftTop(107, 66);
    content.addChild(dynamicsKnob_);

    grid_ = std::make_shared<GridContainer>(1);
    grid_->setMarginsHorizontal(0, 0);
    grid_->setMarginTop(126);
    grid_->setHorizontalAlignment(Center);
    grid_->setColumnCount(3);
    grid_->setSpacing(23, 13);
    biasKnob_ = makeKnob(model.bias);
    // Bias runs from −1 to 1, so its neutral 0 lies at (0 + 1) / 2 = 0.5 of the range.
    biasKnob_->setOrigin(0.5f); // the arc grows to either side of the top
    grid_->addChild(biasKnob_);
    spreadKnob_ = makeKnob(model.spread);
    grid_->addChild(spreadKnob_);
    mixKnob_ = makeKnob(model.mix);
    grid_->addChild(mixKnob_);
    content.addChild(grid_);
}

} // namespace corvid::distortion
