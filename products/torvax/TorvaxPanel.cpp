/*
 * Fills the module panel: a header with the logo, then a content area with two boxed pairs of
 * level meters, five knobs and a raster. The constructor looks up the editor model;
 * populateContent() stops at once without it, so buildContent() can use it unchecked. Knobs take
 * the model's parameters directly, while the meters take decibel views made by
 * wrapLevelParameter(). Widgets and views are also kept in members, in the slot orders the
 * accessors promise.
 */
#include "products/torvax/TorvaxPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxWidgets.h"

#include <cmath>
#include <string_view>

namespace corvid::torvax {

namespace {

constexpr uint32_t panelGreen = 0xff88de87;
constexpr uint32_t logoColour = 0x915d4223;

// The module frame with the product's own strip colour in place of the module colour.
class TorvaxFrame : public UITiplet
{
public:
    using UITiplet::UITiplet;
    void paint(Canvas& canvas) override { paintBackground(canvas, TorvaxPanel::stripColour); }
};

// For levels of 0 to 1: 1 gives 0 dB, 0.5 about −6 dB, and the −30 dB floor is reached near 0.032.
float decibelsOfLevel(float linear)
{
    // log10 of 0 is −∞ and clamps to the floor; a level that is not a number shows the floor too.
    return std::isnan(linear) ? -30.0f : 20.0f * std::log10(linear);
}

} // namespace

// A null level still returns a parameter, with an empty name and no source bound.
std::shared_ptr<TransformingParameter<float>> wrapLevelParameter(
    const std::shared_ptr<const Parameter<float, false>>& level)
{
    auto wrapped = std::make_shared<TransformingParameter<float>>();
    wrapped->setup(level ? level->name.str() : std::wstring(), 0.0f, std::make_shared<LinearMapper<float>>(-30.0f, 0.0f),
                   std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false, 0, 0, true);
    // The source is only read: the view never writes it back.
    if (level)
        wrapped->bindSource(std::const_pointer_cast<Parameter<float, false>>(level), decibelsOfLevel);
    return wrapped;
}

// model_ ends up null without a controller, or when its editor model is of another type.
TorvaxPanel::TorvaxPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<TorvaxEditorModel>(controller->getEditorModel()) : nullptr)
{
}

TorvaxPanel::~TorvaxPanel() = default;

std::shared_ptr<UITiplet> TorvaxPanel::makeFrame(HostContext context)
{
    return std::make_shared<TorvaxFrame>(controller(), context);
}

void TorvaxPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    frame.createHeader(L"", L"wUj Torvax");
    // A missing resource gives the drawing empty data instead of dereferencing null.
    const Resource* logoBytes = Resource::get(L"wtvx/torvax.vec");
    logo_ = std::make_shared<VectorDrawing>(std::string_view(logoBytes ? logoBytes->bytes : std::string()));
    logo_->setOverrideColor(true);
    logo_->setColor(logoColour);
    logo_->setMarginsLeftTop(35, 6);
    logo_->setMouseEnabled(false);
    frame.headerRow()->insertChild(0, logo_);
    // Buttons follow the logo's colour, while the settings panel takes the theme's text colour;
    // either may be absent.
    if (frame.buttonGroup())
        frame.buttonGroup()->setStyle<styles::TextColor>(logoColour);
    if (frame.settingsPanel())
        frame.settingsPanel()->setStyle<styles::TextColor>(themePalette().text);

    content_ = std::make_shared<UIComponent>();
    buildContent(*content_);
    frame.contentArea->addChild(content_);
}

void TorvaxPanel::buildContent(UIComponent& c)
{
    TorvaxEditorModel& model = *model_;
    c.setStyle<styles::TextColor>(panelGreen);
    c.setStyle<styles::KnobColor>(0xff333130);
    c.setStyle<styles::PanelBackgroundColor>(0xff333130);
    c.setBackgroundColor(0xff282625);
    c.setMargins(3, 5, 5, 5);

    const auto addLabel = [&](const wchar_t* text, bool right, float margin, float width) {
        auto label = std::make_shared<Label>();
        label->setText(text);
        if (right)
            label->setMarginsRightTop(margin, 6);
        else
            label->setMarginsLeftTop(margin, 6);
        label->setFixedWidth(width);
        label->setTextAlignment(Label::Center);
        c.addChild(label);
    };
    addLabel(L"IN", false, 5, 21);
    addLabel(L"OUT", true, 3, 25);

    const auto addBox = [&](bool right) {
        auto box = std::make_shared<UIComponent>();
        if (right)
            box->setMarginRight(6);
        else
            box->setMarginLeft(6);
        box->setMarginsVertical(19, 9);
        box->setPadding(1);
        box->setBorderColor(panelGreen);
        box->setBorderWidth(1);
        c.addChild(box);
        return box;
    };
    auto inputBox = addBox(false);
    auto outputBox = addBox(true);

    // The parameter is a plain member of the model, so it is passed on through shareModelMember()
    // rather than as a shared object of its own.
    const auto addKnob = [&](size_t slot, Parameter<float, false>& parameter, float left, float top) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setMarginsLeftTop(left, top);
        knob->setSizeVariant(1);
        knob->setParameter(shareModelMember(model_, parameter));
        c.addChild(knob);
        knobs_[slot] = knob;
    };
    // Slots differ from the table's places: Color, Mix and Width are 2, 3 and 4 here but 3, 4 and
    // 2 there. The square has a pitch of 50, and Width at 60 sits midway between the columns at 35
    // and 85.
    addKnob(0, model.drive, 35, 12);
    addKnob(1, model.fuzz, 85, 12);
    addKnob(2, model.color, 35, 62);
    addKnob(3, model.mix, 85, 62);
    addKnob(4, model.width, 60, 112);
    // Width runs from −1 to 1, so its neutral 0 lies at the normalised 0.5.
    knobs_[4]->setOrigin(0.5f);
    knobs_[4]->setLabelText(L"Stereo Turbo");

    const auto addMeter = [&](size_t slot, UIComponent& box, Parameter<float, false>& level, bool right, float margin) {
        auto meter = std::make_shared<TipletLevelMeter>();
        meter->setFixedWidth(10);
        if (right)
            meter->setMarginRight(margin);
        else
            meter->setMarginLeft(margin);
        meter->setMarginsVertical(0, 0);
        levelViews_[slot] = wrapLevelParameter(shareModelMember(model_, level));
        meter->setParameter(levelViews_[slot]);
        box.addChild(meter);
        meters_[slot] = meter;
    };
    // Each meter is 10 wide and its partner is offset by 7, so the two overlap by 3. The output
    // pair is measured from the right edge, where 7 for left and 0 for right keeps the left
    // channel on the left.
    addMeter(0, *inputBox, model.inputMeter.left, false, 0);
    addMeter(1, *inputBox, model.inputMeter.right, false, 7);
    addMeter(2, *outputBox, model.outputMeter.left, true, 7);
    addMeter(3, *outputBox, model.outputMeter.right, true, 0);

    // Added after the knobs and meters so that it lies over them, at 96/255 or about 38 % opacity.
    raster_ = std::make_shared<Raster>();
    Paint layer;
    layer.setAlpha(96);
    raster_->setLayerPaint(layer);
    c.addChild(raster_);
}

} // namespace corvid::torvax
