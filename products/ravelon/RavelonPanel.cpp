/*
 * Fills the module panel with a logo, the group-delay curve under a frequency readout, and two
 * knobs. makeFrame() supplies a frame of the local type, and populateContent() later fills it and
 * hands it weak references to the controls and the curve. From then on a style change on the frame
 * passes through commitProperties() to recolour(), which copies the frame's colours to both.
 * Without a model only the header and its logo are made.
 */
#include "products/ravelon/RavelonPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonWidgets.h"

namespace corvid::ravelon {

namespace {

constexpr uint32_t lightGrey = 0xffdddddd;
constexpr uint32_t red = 0xffcc2626;
constexpr uint32_t knobGround = 0xff333130;

// The module frame painted in its main background colour alone, which recolours the controls'
// and the curve's grounds whenever its styles change.
class RavelonFrame : public UITiplet
{
public:
    using UITiplet::UITiplet;

    // The base class's paint is not called, so the module's usual ground does not appear beneath
    // this flat fill.
    void paint(Canvas& canvas) override
    {
        canvas.drawRect(Rect::makeWH(size().width, size().height), Paint(getStyle<styles::MainBackgroundColor>()));
    }

    void commitProperties(const DirtyFlags& flags) override
    {
        // The base class commits first; the two grounds are touched only when styles are among the
        // changes.
        UITiplet::commitProperties(flags);
        if (stylesDirty(flags))
            recolour();
    }

    // Does nothing until populateContent() has set the references, so style commits before that
    // are harmless.
    void recolour()
    {
        if (const auto controls = controls_.lock())
            controls->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        if (const auto curve = curve_.lock())
            curve->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    }

    // Weak, so that the frame's colouring does not keep either component alive once the panel and
    // the component tree have let go.
    std::weak_ptr<UIComponent> controls_;
    std::weak_ptr<UIComponent> curve_;
};

} // namespace

RavelonPanel::RavelonPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<RavelonEditorModel>(controller->getEditorModel()) : nullptr)
{
}

RavelonPanel::~RavelonPanel() = default;

// populateContent() looks for this type again with a cast; with any other frame the grounds would
// not follow the styles.
std::shared_ptr<UITiplet> RavelonPanel::makeFrame(HostContext context)
{
    return std::make_shared<RavelonFrame>(controller(), context);
}

void RavelonPanel::populateContent(UITiplet& frame)
{
    frame.setStyle<styles::TextColor>(lightGrey);
    frame.setStyle<styles::ActiveColor>(lightGrey);
    // The header is created before its row is asked for below; the logo then goes in at index 0,
    // ahead of what the row already holds.
    frame.createHeader(L"", L"wUj Ravelon");

    logo_ = std::make_shared<StaticBitmap>();
    logo_->setImage(imageFromResource(L"wrvl/small_logo.png"));
    logo_->setMarginsLeftTop(35, 5);
    logo_->setFixedHeight(20);
    logo_->setScaleMode(StaticBitmap::Fit);
    logo_->setMouseEnabled(false);
    logo_->setSampling(Sampling::Linear);
    if (frame.headerRow())
        frame.headerRow()->insertChild(0, logo_);
    if (frame.settingsPanel())
        frame.settingsPanel()->setStyle<styles::ActiveColor>(red);
    if (!model_)
        return;

    controls_ = std::make_shared<UIComponent>();
    controls_->setStyle<styles::ActiveColor>(red);
    controls_->setStyle<styles::KnobColor>(knobGround);
    controls_->setStyle<styles::PanelBackgroundColor>(knobGround);
    controls_->setMargins(3, 0, 5, 0);

    // Curve and readout share the top margin 5 and the height 75, so they cover the same strip.
    // The readout is added second and lies on top, where it takes the drags.
    curve_ = std::make_shared<PhaseCurve>(model_);
    curve_->setMarginsHorizontal(10, 8);
    curve_->setMarginTop(5);
    curve_->setFixedHeight(75);
    controls_->addChild(curve_);

    readout_ = std::make_shared<FrequencyReadout>(model_);
    readout_->setMarginsHorizontal(8, 8);
    readout_->setMarginTop(5);
    readout_->setFixedHeight(75);
    controls_->addChild(readout_);

    knobs_[0] = std::make_shared<TipletKnob>();
    // The strip above ends at 5 + 75 = 80, which leaves 10 units before the knobs at 90.
    knobs_[0]->setMarginsLeftTop(30, 90);
    knobs_[0]->setParameter(shareModelMember(model_, model_->amount));
    knobs_[0]->setSizeVariant(1);
    controls_->addChild(knobs_[0]);

    knobs_[1] = std::make_shared<TipletKnob>();
    // Placed from the right edge, so the two knobs stay symmetrical at any panel width.
    knobs_[1]->setMarginRight(30);
    knobs_[1]->setMarginTop(90);
    knobs_[1]->setParameter(shareModelMember(model_, model_->pinch));
    knobs_[1]->setSizeVariant(1);
    controls_->addChild(knobs_[1]);

    frame.contentArea->addChild(controls_);
    if (auto* own = dynamic_cast<RavelonFrame*>(&frame)) {
        own->controls_ = controls_;
        own->curve_ = curve_;
        // Called once by hand because the frame's styles may have been committed before the two
        // references were set.
        own->recolour();
    }
}

} // namespace corvid::ravelon
