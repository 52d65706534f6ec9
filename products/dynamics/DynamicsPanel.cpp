/*
 * Builds the content of the dynamics panel: a header, a graph and a grid of six knobs working on
 * the controller's editor model. The constructor looks up that model, and populateContent creates
 * the widgets from it. With no controller, or with another kind of editor model, the content is
 * the header alone.
 */
#include "products/dynamics/DynamicsPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsVisualizer.h"

namespace corvid::dynamics {

namespace {

const wchar_t* const dynamicsPanelDescription =
    L"Dynamics processing featuring upward and downward compression as well as expansion.";

} // namespace

DynamicsPanel::DynamicsPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<DynamicsEditorModel>(controller->getEditorModel()) : nullptr)
{
}

DynamicsPanel::~DynamicsPanel() = default;

void DynamicsPanel::populateContent(UITiplet& frame)
{
    const std::wstring name = model_ ? model_->getDescriptor().product.getName() : std::wstring(L"Dynamics");
    frame.createHeader(name, dynamicsPanelDescription);
    if (!model_)
        return;

    visualizer_ = std::make_shared<Visualizer>(model_);
    visualizer_->setMarginsHorizontal(5, 5);
    visualizer_->setMarginTop(0);
    visualizer_->setFixedHeight(graphHeight);
    frame.contentArea->addChild(visualizer_);

    grid_ = std::make_shared<GridContainer>(1);
    grid_->setSpacing(23, 13);
    grid_->setColumnCount(3);
    grid_->setMarginsHorizontal(0, 0);
    grid_->setMarginTop(130);
    grid_->setHorizontalAlignment(Center);
    // In Gain and Out Gain run linearly from -24 to 24 dB, so 0 dB lies at 0.5, their origin. The
    // table needs at least as many rows as knobs_ has places, since that size drives the loop.
    const struct
    {
        Parameter<float, false>* parameter;
        float origin;
    } cells[] = {{&model_->attack, 0},  {&model_->release, 0},  {&model_->knee, 0},
                 {&model_->inGain, 0.5f}, {&model_->outGain, 0.5f}, {&model_->mix, 0}};
    for (size_t i = 0; i < knobs_.size(); ++i) {
        auto knob = std::make_shared<TipletKnob>();
        // This pointer shares ownership of the whole model while pointing at one member, so a knob
        // holding it keeps the parameter alive.
        knob->setParameter(std::shared_ptr<Parameter<float, false>>(model_, cells[i].parameter));
        knob->setSizeVariant(1);
        if (cells[i].origin != 0)
            knob->setOrigin(cells[i].origin);
        grid_->addChild(knob);
        knobs_[i] = knob;
    }
    frame.contentArea->addChild(grid_);
}

} // namespace corvid::dynamics
