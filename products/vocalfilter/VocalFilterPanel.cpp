/*
 * Builds the formant filter's controls and paints the vowel symbols behind the pad's handle.
 * `populateContent` ties each control to a parameter of the editor model and adds it to the
 * frame's content area. When the pad paints its background, it sends each vowel's formants through
 * the mappers of the parameters it edits, so the symbols follow any change of those ranges.
 */
#include "products/vocalfilter/VocalFilterPanel.h"

#include "engine/control/Controller.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/vocalfilter/VocalFilterModels.h"

namespace corvid::vocalfilter {

const std::array<Vowel, 14>& vowels()
{
    // F1 is below F2 in every row, so with the handle on a symbol X sets the low section and Y the
    // high one.
    static const std::array<Vowel, 14> table = {{
        {L'i', 240, 2400},
        {L'y', 235, 2100},
        {L'e', 390, 2300},
        {L'\u00F8', 370, 1900},
        {L'\u025B', 610, 1900},
        {L'\u0153', 585, 1710},
        {L'a', 855, 1620},
        {L'\u0251', 750, 940},
        {L'\u0252', 700, 760},
        {L'\u028C', 600, 1170},
        {L'\u0254', 500, 700},
        {L'o', 360, 640},
        {L'\u026F', 300, 1390},
        {L'u', 250, 595},
    }};
    return table;
}

FormantXYPane::FormantXYPane() = default;

FormantXYPane::~FormantXYPane() = default;

Point FormantXYPane::symbolOrigin(const Vowel& vowel, const Rect& bounds) const
{
    // The formants through the parameters' own mappers, so symbols and handle agree.
    const float nx = xParameter() ? xParameter()->mapper->toNormalised(vowel.f1) : 0.0f;
    // For 'a', 855 Hz in 200 to 900 gives about 0.94 across, and 1620 Hz in 500 to 2500 gives 0.56
    // up. A missing parameter counts as 0.
    const float ny = yParameter() ? yParameter()->mapper->toNormalised(vowel.f2) : 0.0f;
    const Point centre = pointFor(nx, ny);
    // The box is relative to the text origin, so its middle is subtracted: a box from 1 to 9
    // across puts the origin 5 left of the centre.
    return {centre.x - (bounds.left + bounds.right) / 2, centre.y - (bounds.top + bounds.bottom) / 2};
}

void FormantXYPane::paintBackground(Canvas& canvas)
{
    Paint paint = textPaint();
    paint.setColor(getStyle<styles::MainBackgroundColor>());
    const Font face = font();
    for (const Vowel& vowel : vowels()) {
        // The array has no terminating zero, which is why the length 1 is passed along for both
        // measuring and drawing.
        const wchar_t text[1] = {vowel.symbol};
        Rect bounds;
        measureText(face, text, 1, &bounds);
        const Point origin = symbolOrigin(vowel, bounds);
        canvas.drawText(std::wstring_view(text, 1), origin.x, origin.y, face, paint);
    }
}

VocalFilterPanel::VocalFilterPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<VocalFilterEditorModel>(controller->getEditorModel()) : nullptr)
{
}

VocalFilterPanel::~VocalFilterPanel() = default;

void VocalFilterPanel::populateContent(UITiplet& frame)
{
    // Without a controller, or with another kind of editor model, the cast left this null; the
    // panel then stays empty and its getters return null pointers.
    if (!model_)
        return;
    VocalFilterEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Formant Filter will boost two frequencies to mimic the sounds of different vowels.");
    UIComponent& content = *frame.contentArea;

    pad_ = std::make_shared<FormantXYPane>();
    pad_->setMarginsLeftTop(9, 3);
    pad_->setFixedSize(139, 149);
    pad_->setXParameter(shareModelMember(model_, model.x));
    pad_->setYParameter(shareModelMember(model_, model.y));
    pad_->setStyle<styles::DocTag>(model.x.helpText.str());
    content.addChild(pad_);

    qKnob_ = std::make_shared<TipletKnob>();
    qKnob_->setParameter(shareModelMember(model_, model.q));
    qKnob_->setMarginsLeftTop(25, 162);
    qKnob_->setSizeVariant(1);
    content.addChild(qKnob_);

    const auto makeSwitch = [&](Parameter<bool, false>& parameter, float top) {
        auto button = std::make_shared<TipletToggleButton>();
        // This pointer shares ownership of the whole model while pointing at one member, so the
        // button keeps the model alive as long as it holds the parameter.
        button->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &parameter));
        button->setMarginsLeftTop(77, top);
        content.addChild(button);
        return button;
    };
    lowsButton_ = makeSwitch(model.lows, 165);
    highsButton_ = makeSwitch(model.highs, 185);
}

} // namespace corvid::vocalfilter
