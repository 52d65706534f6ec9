/*
 * Shows one filter section as a panel of controls and writes its removal back to the model.
 * setModel subscribes to the section and runs rebuild, which discards the old controls and makes
 * new ones; changes that alter the panel's structure or colours take the same path. Cutoff and
 * roll-off changes only refresh the caption or the knobs' enabled state. The subscriptions hang on
 * modelToken_, so resetting it cuts them all at once. Controls must pass through releaseControls
 * before they are dropped.
 */
#include "products/equalizer/editor/UIFilterSection.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/RollOffSpinner.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/QFormatter.h"

#include <cmath>
#include <vector>

namespace corvid::equalizer {

namespace {

using S = FilterSectionConstants;

// Centred in the panel's 157 units, this leaves 5 units free on either side.
constexpr float columnWidth = 147;
constexpr uint32_t captionColor = 0xFFCACACA;
constexpr uint32_t symbolColor = 0xFF888888;

// The Q a reset returns to: the middle of the type's range, which for cuts is 1/√2.
float defaultQ(int32_t type)
{
    // Shelves share the value of the cuts, while notch, peak and unlisted types return to 1.
    switch (type) {
    case S::highCut:
    case S::lowCut:
    case S::lowShelf:
    case S::highShelf:
        return 0.70710677f;
    default:
        return 1.0f;
    }
}

std::shared_ptr<Label> captionLabel(uint32_t color)
{
    auto label = std::make_shared<Label>();
    label->setStyle<styles::TextColor>(color);
    return label;
}

// Ends the gestures a running gesture handler of `knob` holds.
void endKnobGestures(TipletKnob& knob)
{
    // Either handler may be the one holding the gesture, so both are let go.
    knob.contextHandler.detach();
    knob.dragHandler.detach();
}

// A gesture on a parameter opened here, ended on every way out.
class OwnGesture
{
public:
    // If a gesture is already running on the parameter, this object neither begins nor ends one,
    // so the outer gesture stays open for whoever started it. The flag is read before beginGesture
    // is called.
    explicit OwnGesture(ParameterBase& parameter) : parameter_(parameter), own_(!parameter.gestureActive)
    {
        if (own_)
            parameter_.beginGesture();
    }
    ~OwnGesture()
    {
        if (own_)
            parameter_.endGesture();
    }
    // A copy would end the same gesture a second time.
    OwnGesture(const OwnGesture&) = delete;
    OwnGesture& operator=(const OwnGesture&) = delete;

private:
    ParameterBase& parameter_;
    bool own_;
};

} // namespace

// The default covers both cuts and also any unknown value.
const wchar_t* sectionTypeWord(int32_t type)
{
    switch (type) {
    case S::notch: return L"Notch";
    case S::lowShelf:
    case S::highShelf: return L"Shelf";
    case S::peak: return L"Peak";
    default: return L"Cut";
    }
}

// Complements sectionTypeWord, which does not tell low from high: a low shelf reads "Shelf <" and
// a high cut "Cut >", each followed by the cutoff.
const wchar_t* sectionTypeSymbol(int32_t type)
{
    switch (type) {
    case S::lowCut:
    case S::lowShelf: return L"<";
    case S::notch:
    case S::peak: return L"@";
    default: return L">";
    }
}

// A stereo value other than a or b counts as both channels and gets an even blend. For example, b
// gives the right colour under left/right and the side colour under mid/side.
uint32_t sectionStripColor(int32_t stereo, int32_t eqMode)
{
    const ThemePalette& palette = themePalette();
    const bool midSide = eqMode != EqualizerConstants::leftRight;
    const uint32_t first = midSide ? palette.mid : palette.left;
    const uint32_t second = midSide ? palette.side : palette.right;
    switch (stereo) {
    case S::a: return first;
    case S::b: return second;
    default: return blendColors(first, second, 0.5f);
    }
}

// No controls exist until setModel is called with both pointers. The initial flags, lit and not
// disabled, match a component without layer paint, so applyLayer is not needed here.
UIFilterSection::UIFilterSection()
{
    setMouseEnabled(true);
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
}

// A knob or spinner may still be held when the panel goes, and its gesture has to be closed.
UIFilterSection::~UIFilterSection() { releaseControls(); }

void UIFilterSection::setModel(std::shared_ptr<EqualizerEditorModel> editorModel,
                               std::shared_ptr<FilterSectionEditorModel> section)
{
    modelToken_.reset(); // ends every subscription to the previous models
    editorModel_ = std::move(editorModel);
    section_ = std::move(section);
    // Subscriptions need both models; with only one given, the panel is emptied by rebuild as if
    // neither were.
    if (section_ && editorModel_) {
        modelToken_ = std::make_shared<int>(0);
        auto& s = *section_;
        auto rebuildOn = [this](ParameterBase& p) { p.onValueChanged.connect(modelToken_, [this] { rebuild(); }); };
        rebuildOn(s.active);
        rebuildOn(s.enabled);
        rebuildOn(s.type);
        s.type.onValueChanged.connect(modelToken_, [this] { updateControlStates(); });
        rebuildOn(s.stereo);
        // The EQ mode belongs to the whole equaliser, not the section, yet it decides the strip's
        // colours.
        rebuildOn(editorModel_->eqMode);
        s.cutoff.onValueChanged.connect(modelToken_, [this] { updateCaption(); });
        s.gain.onValueChanged.connect(modelToken_, [this] { updateCaption(); });
        // The roll-off decides whether Q can be used for cuts and shelves, so only the enabled
        // states need a refresh.
        s.rollOff.onValueChanged.connect(modelToken_, [this] { updateControlStates(); });
    }
    rebuild();
}

void UIFilterSection::releaseControls()
{
    // A control that goes while it holds a gesture (a knob dragged while automation changes
    // the type) must close it first: the host would otherwise stay in an edit.
    for (const auto* knob : {&cutoffKnob_, &gainKnob_, &qKnob_})
        if (*knob)
            endKnobGestures(**knob);
    if (rollOff_)
        rollOff_->dragHandler.detach();
}

void UIFilterSection::rebuild()
{
    auto keep = tracker(); // a handler below may drop the panel
    // This has to come before the controls are removed and reset, while the pointers to them still
    // exist.
    releaseControls();
    removeAllChildren();
    strip_.reset();
    enableToggle_.reset();
    typeLabel_.reset();
    symbolLabel_.reset();
    frequencyLabel_.reset();
    cutoffKnob_.reset();
    gainKnob_.reset();
    qKnob_.reset();
    rollOff_.reset();
    stereoButtons_.reset();
    removeButton_.reset();
    qProxy_.reset();
    if (!section_ || !editorModel_) {
        // An empty panel has no disabled look, so only the dimming of an unlit panel can remain.
        disabledLook_ = false;
        applyLayer();
        return;
    }
    // Only builds that make controls are counted; emptying the panel returns before this.
    ++builds_;
    auto& s = *section_;
    disabledLook_ = s.enabled.value == 0;
    applyLayer();

    const int32_t type = s.type.value;
    qProxy_ = std::make_shared<ParameterProxy<float>>();
    qProxy_->setTarget(shareModelMember(section_, s.q));
    // A fresh proxy has no cached text yet, so the new formatter shows from the first read.
    qProxy_->formatter = std::make_shared<QFormatter>(type);
    // The proxy works with normalised values, so the reset value is converted on the type's own
    // scale: a low cut uses 0.70710677 and a peak 1, each passed through qNorm.
    qProxy_->defaultValue = qNorm(type, defaultQ(type));

    strip_ = std::make_shared<UIComponent>();
    strip_->setHorizontalAlignment(Stretch);
    strip_->setFixedHeight(stripHeight);
    strip_->setBackgroundColor(sectionStripColor(s.stereo.value, editorModel_->eqMode.value));
    addChild(strip_);

    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(Center);
    column->setMarginTop(7);
    column->setSpacing(5);
    column->setPaddingBottom(5);
    column->setFixedWidth(columnWidth);
    // qProxy_ must be set by now, because the Q knob is bound to it in there.
    buildControls(*column);
    addChild(column);

    // The row is as wide as the column, so the button's right margin of 0 lines it up with the
    // controls instead of the panel's edge.
    auto removeRow = std::make_shared<UIComponent>();
    removeRow->setHorizontalAlignment(Center);
    removeRow->setFixedWidth(columnWidth);
    removeRow->setMouseEnabled(false);
    removeButton_ = std::make_shared<TextButton>();
    removeButton_->setIcon(L"icons/cancel.vec");
    removeButton_->setStyle<TextButton::IconScale>(1.0f);
    removeButton_->setMarginRight(0);
    removeButton_->setMarginTop(7);
    // Tied to the model token, the click handler ends together with the subscriptions to the
    // section it would remove.
    removeButton_->clickHandler.onClick.connect(modelToken_, [this] { removeSection(); });
    removeRow->addChild(removeButton_);
    addChild(removeRow);

    // Both refreshes write into controls, so they run once all of them are in place.
    updateCaption();
    updateControlStates();
}

// Called only by rebuild, with both models set and qProxy_ fresh. It fills three rows: toggle and
// caption, the knobs, then roll-off and channel buttons.
void UIFilterSection::buildControls(VListContainer& column)
{
    auto& s = *section_;

    auto row1 = std::make_shared<UIComponent>();
    row1->setHorizontalAlignment(Stretch);
    enableToggle_ = std::make_shared<TipletToggleButton>();
    enableToggle_->setParameter(shareModelMember(section_, s.enabled));
    enableToggle_->setLabelVisible(false);
    row1->addChild(enableToggle_);
    auto caption = std::make_shared<HListContainer>();
    // The caption shares its row with the toggle, and the side margins keep the two apart.
    caption->setMarginsHorizontal(18, 18);
    caption->setMarginTop(-1);
    caption->setSpacing(2);
    typeLabel_ = captionLabel(captionColor);
    symbolLabel_ = captionLabel(symbolColor);
    frequencyLabel_ = captionLabel(captionColor);
    caption->addChild(typeLabel_);
    caption->addChild(symbolLabel_);
    caption->addChild(frequencyLabel_);
    row1->addChild(caption);
    column.addChild(row1);

    auto row2 = std::make_shared<HListContainer>();
    row2->setHorizontalAlignment(Center);
    row2->setSpacing(16);
    // Each call appends to the row, so the order of the calls below is the knobs' order on screen.
    auto knob = [&](const std::shared_ptr<Parameter<float, false>>& parameter) {
        auto k = std::make_shared<TipletKnob>();
        k->setSizeVariant(0);
        k->setParameter(parameter);
        row2->addChild(k);
        return k;
    };
    cutoffKnob_ = knob(shareModelMember(section_, s.cutoff));
    gainKnob_ = knob(shareModelMember(section_, s.gain));
    // The origin is where 0 dB lies on the normalised scale; a linear range symmetric about 0
    // would give 0.5. Without a mapper the knob keeps its own origin.
    if (s.gain.mapper)
        gainKnob_->setOrigin(s.gain.mapper->toNormalised(0.0f));
    qKnob_ = knob(qProxy_);
    column.addChild(row2);

    auto row3 = std::make_shared<HListContainer>();
    row3->setHorizontalAlignment(Stretch);
    row3->setSpacing(3);
    rollOff_ = std::make_shared<RollOffSpinner>();
    rollOff_->setParameter(shareModelMember(section_, s.rollOff));
    rollOff_->setFixedSize(64, 16);
    rollOff_->setMarginTop(1);
    row3->addChild(rollOff_);
    auto stereo = std::make_shared<StereoModeButtons>();
    stereo->setHorizontalAlignment(Center);
    stereo->setOrientation(ListContainer::Row);
    stereo->setModeParameter(shareModelMember(section_, s.stereo));
    // The mode comes from the equaliser's model, while the channel choice above comes from the
    // section.
    stereo->setMidSideParameter(shareModelMember(editorModel_, editorModel_->eqMode));
    stereo->setPrefix(L"Apply to");
    stereoButtons_ = stereo;
    row3->addChild(stereo);
    column.addChild(row3);
}

void UIFilterSection::updateCaption()
{
    // The caption labels are made in the same build as the toggle, so testing the toggle covers
    // them too.
    if (!enableToggle_ || !section_)
        return;
    const int32_t type = section_->type.value;
    setLabelTextWhenChanged(*typeLabel_, sectionTypeWord(type));
    setLabelTextWhenChanged(*symbolLabel_, sectionTypeSymbol(type));
    setLabelTextWhenChanged(*frequencyLabel_, section_->cutoff.getText());
}

void UIFilterSection::updateControlStates()
{
    if (!section_ || !gainKnob_ || !qKnob_)
        return;
    const int32_t type = section_->type.value;
    // Gain applies to shelves and the peak. Notch and peak use Q at every roll-off, while cuts and
    // shelves need one other than slope6. At slope6 a low cut thus has both knobs off, and a low
    // shelf has gain on and Q off.
    const bool gain = type == S::lowShelf || type == S::peak || type == S::highShelf;
    const bool q = type == S::notch || type == S::peak || section_->rollOff.value != S::slope6;
    // The knobs redraw themselves only when the flag changes.
    gainKnob_->setEnabled(gain);
    qKnob_->setEnabled(q);
}

void UIFilterSection::setLit(bool lit)
{
    if (lit == lit_)
        return;
    lit_ = lit;
    applyLayer();
}

void UIFilterSection::applyLayer()
{
    // The lit, enabled panel needs no layer, so an existing paint is removed. Otherwise a fresh
    // paint is made each time, which leaves no filter or alpha behind from the previous state; a
    // disabled and unlit panel gets both.
    if (lit_ && !disabledLook_) {
        if (hasLayerPaint())
            clearLayerPaint();
        return;
    }
    Paint paint;
    if (disabledLook_)
        paint.setColorFilter(getStyle<styles::DisabledColorMatrix>());
    if (!lit_)
        paint.setAlpha(128);
    setLayerPaint(paint);
}

void UIFilterSection::removeSection()
{
    if (!editorModel_ || !section_)
        return;
    // The writes below run change handlers that may replace or clear the members, so local owners
    // keep both models alive. Declared before the block and the gestures, they also outlive them.
    auto keepModel = editorModel_;
    auto keepSection = section_;
    auto& sections = keepModel->sections;
    bool found = false;
    // The section is matched by address, so one that does not belong to this model's array is left
    // untouched.
    for (auto& candidate : sections)
        found = found || &candidate == keepSection.get();
    if (!found)
        return;

    // Made first and therefore destroyed last, the block still encloses the end of every gesture
    // opened below.
    AtomicBlock block(*keepModel);
    auto& s = *keepSection;
    OwnGesture activeGesture(s.active);
    OwnGesture sortGesture(s.sortOrder);
    // Has to be read before the order is overwritten, as the loop compares against it.
    const int32_t removed = s.sortOrder.value;
    s.active.setRawValue(0, ParameterSource::user);
    s.sortOrder.setRawValue(S::sortOrderMax, ParameterSource::user);
    // The later sections close the gap; the removed one takes part, so it ends one below
    // the top unless it already held the top.
    for (auto& other : sections) {
        // Removing order 2 leaves 0 and 1 alone and turns 3 into 2 and 4 into 3.
        if (other.sortOrder.value <= removed)
            continue;
        // When the loop reaches the removed section, sortGesture already holds its gesture, so
        // this one opens nothing.
        OwnGesture gesture(other.sortOrder);
        other.sortOrder.setRawValue(other.sortOrder.value - 1, ParameterSource::user);
    }
}

} // namespace corvid::equalizer
