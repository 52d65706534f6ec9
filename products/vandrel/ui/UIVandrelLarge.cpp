/*
 * Builds the large editor panel and keeps it in step with the model. populate() creates the
 * components, connects the parameters, the undo history and the settings to updater methods, then
 * runs the updaters for the first picture. From then on gestures change the model, and its change
 * events come back to the updaters, which swap pictures, dim parts or set the strength of the
 * glows. GlowBitmap keeps glow repaints small by working out which device pixels a new opacity
 * changes, from the matrix noted at its last paint. Snapshot flashes are animated from update(),
 * which keeps requesting itself until they end.
 */
#include "products/vandrel/ui/UIVandrelLarge.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Knob.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"
#include "products/vandrel/ui/Meter.h"
#include "products/vandrel/ui/PanelStyles.h"
#include "products/vandrel/ui/PresetPicker.h"
#include "products/vandrel/ui/SkinImages.h"
#include "products/vandrel/ui/ToolTipContainer.h"

#include <algorithm>
#include <cmath>

namespace corvid::vandrel {

namespace {

// The read-outs' face: a font file among the resources.
constexpr const wchar_t* readoutFace = L"VnDl/RobotoCondensed-Regular.ttf";


// A strip of 128 frames down one column.
KnobSkin knobSkin(const std::wstring& resource)
{
    KnobSkin skin;
    skin.normalImage = skinImage(resource);
    skin.columns = 1;
    skin.rows = 128;
    skin.columnMajor = true;
    skin.firstFrame = 0;
    skin.frameCount = 128;
    return skin;
}

// The part of a skin bitmap's picture that is not transparent, in the bitmap's units (two
// pixels a unit), a unit wider for the filtering of a scaled draw.
Rect inkRect(const StaticBitmap& bitmap)
{
    const auto& image = bitmap.image();
    if (!image)
        return {};
    const int32_t w = image->width(), h = image->height();
    // The bounds start inside out, so a picture without a single inked pixel ends with left >=
    // right and gives an empty rectangle.
    int32_t left = w, top = h, right = 0, bottom = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = image->pixels() + size_t(y) * size_t(w);
        int32_t x = 0;
        while (x < w && row[x] == 0)
            ++x;
        if (x == w)
            continue;
        int32_t end = w;
        // The row is known to hold a non-zero pixel, so this scan stops without a bounds check of
        // its own.
        while (row[end - 1] == 0)
            --end;
        left = std::min(left, x);
        right = std::max(right, end);
        top = std::min(top, y);
        // Rows are visited downwards, so the last inked row decides. Both `bottom` and `right` are
        // exclusive.
        bottom = y + 1;
    }
    if (left >= right)
        return {};
    // Ink in pixel columns 20 to 39 has left 20 and right 40, which becomes 9 to 21 in the
    // bitmap's units.
    return Rect{float(left) / 2 - 1, float(top) / 2 - 1, float(right) / 2 + 1, float(bottom) / 2 + 1};
}

void setAlphaLayer(UIComponent& component, float alpha)
{
    Paint paint;
    paint.setAlphaf(alpha);
    // A new layer paint repaints the whole component: the same one again must not.
    const Paint& now = component.layerPaint();
    if (component.hasLayerPaint() && now.color() == paint.color() && now.blendMode() == paint.blendMode()
        && !now.colorFilter() && !now.gradient())
        return;
    component.setLayerPaint(paint);
}

// skinBitmap can only make a plain StaticBitmap, so the subclass is made here and gets the same
// set-up.
std::shared_ptr<GlowBitmap> glowBitmap(const std::wstring& name)
{
    auto bitmap = std::make_shared<GlowBitmap>();
    showSkinImage(*bitmap, name);
    return bitmap;
}

// animateFlash calls this on every update in which no flash runs, so it touches the component only
// when there is a layer to remove.
void clearLayer(UIComponent& component)
{
    if (component.hasLayerPaint())
        component.clearLayerPaint();
}

// Uses the aliasing constructor of shared_ptr: the result points at a member of the model but
// shares ownership of the whole model. A component that holds a parameter this way therefore keeps
// the model alive.
template <typename T>
std::shared_ptr<Parameter<T, false>> shared(const std::shared_ptr<VandrelEditorModel>& model, Parameter<T, false>& p)
{
    return std::shared_ptr<Parameter<T, false>>(model, &p);
}

// The value shown by a read-out through its own formatter.
std::shared_ptr<ParameterProxy<float>> readoutProxy(const std::shared_ptr<Parameter<float, false>>& target,
                                                     std::shared_ptr<ParameterFormatter<float>> formatter)
{
    // The read-out gets a proxy of its own, so setting a formatter here leaves the target
    // parameter's own formatter alone.
    auto proxy = std::make_shared<ParameterProxy<float>>();
    proxy->setTarget(target);
    // No text was asked of the proxy yet, so none is cached in the copied formatter's words.
    proxy->formatter = std::move(formatter);
    return proxy;
}

} // namespace

// Stores the opacity and asks for the smallest repaint it can work out. analyse() supplies the set
// of channel values that occur in each device row and column; the lines holding a value that comes
// out differently under the new opacity bound the changed area. Without a usable analysis,
// `content` is repainted, or everything when it is null. `content` is in the bitmap's units,
// `covered` in device pixels.
void GlowBitmap::setOpacity(uint8_t alpha, const Rect* content, const Region* covered)
{
    if (alpha == opacity_)
        return;
    const uint8_t before = opacity_;
    opacity_ = alpha;
    if (!analyse()) {
        if (content)
            redrawPart(*content);
        else
            redraw();
        return;
    }
    // The values whose product with the opacity rounds otherwise now, as the drawing layer
    // multiplies a pixel by a constant opacity (per channel, rounded to nearest).
    const auto times = [](uint32_t value, uint32_t a) {
        // Divides by 255 with rounding and without a division. From opacity 100 to 120, a value of
        // 1 gives 0 both times and so does not count as changed, while 255 goes from 100 to 120.
        const uint32_t t = value * a + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    // A set of the byte values 0 to 255 in four 64-bit words: the upper two bits of a value pick
    // the word and the lower six the bit, so 200 is bit 8 of word 3.
    Values changed;
    for (uint32_t value = 0; value < 256; ++value)
        if (times(value, before) != times(value, alpha))
            changed.bits[value >> 6] |= uint64_t(1) << (value & 63);
    const auto meets = [&changed](const Values& v) {
        return ((v.bits[0] & changed.bits[0]) | (v.bits[1] & changed.bits[1]) | (v.bits[2] & changed.bits[2]) |
                (v.bits[3] & changed.bits[3])) != 0;
    };
    // Gives the index of the first line that holds a changed value, or the number of lines when
    // there is none. `end` below gives the index after the last such line, or 0, so no match at
    // all yields top >= bottom.
    const auto first = [&](const std::vector<Values>& lines) {
        int32_t i = 0;
        while (i < int32_t(lines.size()) && !meets(lines[size_t(i)]))
            ++i;
        return i;
    };
    const auto end = [&](const std::vector<Values>& lines) {
        int32_t i = int32_t(lines.size());
        while (i > 0 && !meets(lines[size_t(i - 1)]))
            --i;
        return i;
    };
    const int32_t top = first(rowValues_), bottom = end(rowValues_);
    const int32_t left = first(columnValues_), right = end(columnValues_);
    // No drawn value rounds differently, so the screen already shows the right picture. The new
    // opacity is stored all the same and is what the next comparison starts from.
    if (top >= bottom || left >= right)
        return;
    // A pixel wider for rounding, less what lies under opaque pixels; then back to the bitmap's
    // units.
    Region pixels(IRect{analysedPixels_.left + left - 1, analysedPixels_.top + top - 1,
                        analysedPixels_.left + right + 1, analysedPixels_.top + bottom + 1});
    if (covered)
        pixels.op(*covered, Region::Op::Difference);
    // Taking `covered` away can split the area into several rectangles, so each is mapped back by
    // itself. Device = unit * scale + offset is solved for the unit: with offset 30 and scale 2,
    // device pixel 50 is unit 10. Dividing is possible because paint() records only matrices with
    // positive scales.
    const Matrix& m = analysed_;
    const int count = pixels.rectCount();
    for (int i = 0; i < count; ++i) {
        const IRect r = pixels.rect(i);
        redrawPart(Rect{(float(r.left) - m.transX) / m.scaleX, (float(r.top) - m.transY) / m.scaleY,
                        (float(r.right) - m.transX) / m.scaleX, (float(r.bottom) - m.transY) / m.scaleY});
    }
}

// Makes rowValues_ and columnValues_ describe the picture as it was last painted, and returns
// false when that cannot be done. It draws the picture once at full opacity into a surface of its
// own and collects the channel values of each line. One analysis serves every later opacity until
// the matrix, picture or size changes.
bool GlowBitmap::analyse()
{
    const auto& picture = image();
    // The matrix noted by paint() says where the pixels are only while the bitmap is showing, at
    // the same pixel scale and at the same place in the window as then.
    if (!painted_ || !picture || !isShowing() || paintedScale_ != pixelScale() || !(paintedWindow_ == boundsInWindow()))
        return false;
    const Matrix& m = *painted_;
    // Reuses the earlier result, so that a glow following a knob drag does not draw and scan the
    // picture at every step. The picture is compared by address.
    if (!rowValues_.empty() && analysed_ == m && analysedImage_ == picture.get() && analysedWidth_ == size().width &&
        analysedHeight_ == size().height)
        return true;
    // Emptied before the early returns below: empty sets mark the analysis as not valid, so a
    // failed attempt cannot leave old sets to be reused.
    rowValues_.clear();
    columnValues_.clear();
    const Rect bounds = m.mapRect(Rect::makeWH(size().width, size().height));
    // Rounded outwards so that partly covered edge pixels are included: bounds from 10.3 to 20.2
    // become 10 to 21.
    const IRect pixels{int32_t(std::floor(bounds.left)), int32_t(std::floor(bounds.top)), int32_t(std::ceil(bounds.right)),
                       int32_t(std::ceil(bounds.bottom))};
    // The limit on each side bounds the memory and the scan time. Beyond it setOpacity falls back
    // to the coarser repaint.
    if (pixels.isEmpty() || pixels.width() > 4096 || pixels.height() > 4096)
        return false;
    auto surface = Surface::make(pixels.width(), pixels.height());
    if (!surface)
        return false;
    // The same draw as paint's at full opacity, on the same place within a pixel.
    Matrix local = m;
    // Only whole pixels are taken off, so the fraction stays and the filtering falls as it does on
    // screen: an offset of 30.25 with left edge 30 becomes 0.25.
    local.transX -= float(pixels.left);
    local.transY -= float(pixels.top);
    surface->canvas().setMatrix(local);
    Paint paint;
    paint.setAntiAlias(true);
    surface->canvas().drawImageRect(*picture, Rect::makeWH(size().width, size().height), sampling(), &paint);
    const uint32_t* drawn = surface->pixels();
    // The stride is in bytes and a pixel takes four, so this is the row step in pixels. It is used
    // in place of the width, as rows may be padded.
    const size_t stride = size_t(surface->stride()) / 4;
    rowValues_.resize(size_t(pixels.height()));
    columnValues_.resize(size_t(pixels.width()));
    for (int32_t y = 0; y < pixels.height(); ++y) {
        const uint32_t* row = drawn + size_t(y) * stride;
        Values& line = rowValues_[size_t(y)];
        for (int32_t x = 0; x < pixels.width(); ++x) {
            const uint32_t p = row[x];
            Values& column = columnValues_[size_t(x)];
            // All four channels, alpha included, go into one set. Opacity scales them in the same
            // way, so it does not matter which channel a value came from.
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t value = (p >> shift) & 0xFF;
                const uint64_t bit = uint64_t(1) << (value & 63);
                line.bits[value >> 6] |= bit;
                column.bits[value >> 6] |= bit;
            }
        }
    }
    analysed_ = m;
    analysedPixels_ = pixels;
    analysedImage_ = picture.get();
    analysedWidth_ = size().width;
    analysedHeight_ = size().height;
    return true;
}

// Draws the picture at the current opacity and notes the matrix, window bounds and pixel scale for
// analyse(). In any other case than the plain one the note is dropped, and setOpacity then falls
// back to repainting `content` or the whole bitmap.
void GlowBitmap::paint(Canvas& canvas)
{
    const Matrix& m = canvas.getTotalMatrix();
    // Only a plain scale and offset tells which device pixels an opacity changes.
    if (m.skewX == 0 && m.skewY == 0 && m.scaleX > 0 && m.scaleY > 0 && m.isFinite() && !cacheRendering()) {
        painted_ = m;
        paintedWindow_ = boundsInWindow();
        paintedScale_ = pixelScale();
    } else {
        painted_.reset();
    }
    // Comes after the note above on purpose: an unlit glow draws nothing but still has a valid
    // matrix, so its first lighting can already be limited to the changed pixels.
    if (opacity_ == 0 || !image())
        return;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setAlpha(opacity_);
    canvas.drawImageRect(*image(), Rect::makeWH(size().width, size().height), sampling(), &paint);
}

// A controller of another type leaves both pointers null, and populate() then builds nothing.
// model_ is initialised from controller_, so controller_ has to be declared before it in the
// class.
UIVandrelLarge::UIVandrelLarge(const std::shared_ptr<Controller>& controller)
    : controller_(std::dynamic_pointer_cast<VandrelController>(controller)),
      model_(controller_ ? controller_->getVandrelModel() : nullptr)
{
    setStyle<styles::TextColor>(0xFF8697ADu);
    setStyle<styles::TextColorHover>(0xFF8697ADu);
    setTextStyle(*this, 11);
    setStyle<styles::PanelBackgroundColor>(0xFFE5F2F5u);
    setStyle<styles::PassiveColor>(0x808697ADu);
    setStyle<styles::SelectionBackgroundColor>(0x10000000u);
    setStyle<styles::FineTuneModifier>(1);
    setStyle<ParameterDragHandler::MouseWheelModifier>(3);
    setFixedSize(width, height);
}

UIVandrelLarge::~UIVandrelLarge() = default;

uint32_t UIVandrelLarge::now() const { return animationTimeMillis(*this); }

// The model refers to the history weakly, so it is fetched anew for each use. The result is null
// without a model, when the history is gone or when it is of another type, and callers have to
// check it.
std::shared_ptr<UndoHandler> UIVandrelLarge::undoHandler() const
{
    return model_ ? std::dynamic_pointer_cast<UndoHandler>(model_->undoHandler.lock()) : nullptr;
}

// Builds the panel once; later calls, and calls without a model, return at once. Children added
// later stand above earlier ones, so the background comes first, the glows go in before the knobs
// that cover them, and the tooltip layer comes last.
void UIVandrelLarge::populate()
{
    if (populated() || !model_)
        return;
    auto self = tracker();
    // Popups of the subtree (credits, the picker's list and dialogs) cover the panel.
    setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(self));
    settings_ = std::make_unique<SettingsFile>(L"Vandrel");

    background_ = skinBitmap(L"VnDl/background.png");
    // skinBitmap fixes the size at half the picture's pixels. That is lifted here so that the zero
    // margins can fit the background to the panel.
    background_->clearFixedSize();
    background_->setMargins(0);
    addChild(background_);

    topBar_ = std::make_shared<UIComponent>();
    buildTopBar();
    addChild(topBar_);

    glowLayer_ = std::make_shared<UIComponent>();
    glowLayer_->setHorizontalAlignment(Stretch);
    glowLayer_->setMarginTop(15);
    glowLayer_->setMouseEnabled(false);
    glowLayer_->setMouseChildren(false);
    midGlow_ = glowBitmap(L"VnDl/mid_glow.png");
    glowLayer_->addChild(midGlow_);
    highGlow_ = glowBitmap(L"VnDl/high_glow.png");
    highGlow_->setHorizontalAlignment(End);
    highGlow_->setMarginRight(0);
    glowLayer_->addChild(highGlow_);
    addChild(glowLayer_);

    centreColumn_ = std::make_shared<UIComponent>();
    setTextStyle(*centreColumn_, 22);
    centreColumn_->setHorizontalAlignment(Stretch);
    centreColumn_->setMarginTop(39);
    centreColumn_->setMouseEnabled(false);
    logo_ = skinBitmap(L"VnDl/logo.png");
    logo_->setHorizontalAlignment(Center);
    logo_->setMarginTop(33);
    centreColumn_->addChild(logo_);
    meter_ = std::make_shared<Meter>();
    meter_->setHorizontalAlignment(Center);
    meter_->setMarginTop(55);
    meter_->setFixedSize(307, 150);
    meter_->setParameters(shared(model_, model_->vuRms), shared(model_, model_->vuPeak),
                          shared(model_, model_->clipCounter));
    centreColumn_->addChild(meter_);
    addChild(centreColumn_);

    midKnob_ = std::make_shared<CorvidKnob>();
    configureGliskKnob(midKnob_, true);
    midKnob_->setMarginsLeftTop(98, 281);
    addChild(midKnob_);
    highKnob_ = std::make_shared<CorvidKnob>();
    configureGliskKnob(highKnob_, false);
    highKnob_->setHorizontalAlignment(End);
    highKnob_->setMarginsRightTop(106, 281);
    addChild(highKnob_);

    const auto enabled = shared(model_, model_->defaultsModel.enabled);
    bypassSwitch_ = std::make_shared<CorvidToggleButton>();
    bypassSwitch_->setImages(loadButtonImages(L"VnDl/bypass/inactive_"), loadButtonImages(L"VnDl/bypass/active_"));
    bypassSwitch_->setParameter(enabled);
    bypassSwitch_->setMarginsLeftTop(33, 449);
    bypassSwitch_->setHitRect(Rect{8, 8, 54, 54});
    addChild(bypassSwitch_);

    linkSwitch_ = std::make_shared<CorvidToggleButton>();
    linkSwitch_->setImages(loadButtonImages(L"VnDl/link/inactive_"), loadButtonImages(L"VnDl/link/active_"));
    linkSwitch_->setParameter(shared(model_, model_->link));
    linkSwitch_->setMarginsLeftTop(304, 357);
    linkSwitch_->setHitRect(Rect{19, 10, 80, 39});
    addChild(linkSwitch_);

    trimKnob_ = std::make_shared<CorvidKnob>();
    trimKnob_->setParameter(shared(model_, model_->trim));
    trimKnob_->setScale(69.0f / 140.0f);
    trimKnob_->setInverted(true);
    trimKnob_->setHighlightRadius(20);
    trimKnob_->setHoverHighlightColor(0xA9101010u);
    trimKnob_->setPressedHighlightColor(0xE6101010u);
    trimKnob_->setPressedHighlightBlendMode(BlendMode::Overlay);
    trimKnob_->setHitRect(Rect{12, 12, 58, 58});
    trimKnob_->dragHandler.acceptChildTargets = true;
    trimKnob_->setHorizontalAlignment(End);
    trimKnob_->setVerticalAlignment(End);
    trimKnob_->setMarginsRightBottom(29, 25.5f);
    trimValueLabel_ = std::make_shared<KnobParameterLabel>(trimKnob_);
    trimValueLabel_->setHorizontalAlignment(Center);
    trimValueLabel_->setMarginTop(24);
    trimValueLabel_->setMarginRight(2);
    trimValueLabel_->setStyle<styles::TextColor>(0xFF6C859Fu);
    setTextStyle(*trimValueLabel_, 12);
    trimValueLabel_->setStyle<styles::TextTypeFace>(readoutFace);
    trimValueLabel_->setMaxTextLength(5);
    trimValueLabel_->setParameter(readoutProxy(shared(model_, model_->trim), std::make_shared<TrimFormatter>()));
    trimKnob_->addChild(trimValueLabel_);
    addChild(trimKnob_);

    // The bubbles take the knobs, switches, meter and top bar buttons as anchors, so all of those
    // have to exist by now.
    tooltipLayer_ = std::make_shared<UIComponent>();
    buildTooltips();
    addChild(tooltipLayer_);

    // The credits are only built here, not added to the panel. showCredits() opens them as a
    // popup.
    buildCreditsView();

    // Every handler is tracked by the panel: none runs after it is gone.
    model_->midGlisk.onValueChanged.connect(self, [this] { updateGlows(); });
    model_->highGlisk.onValueChanged.connect(self, [this] { updateGlows(); });
    model_->link.onValueChanged.connect(self, [this] { updateLinkIndicators(); });
    model_->defaultsModel.enabled.onValueChanged.connect(self, [this] { updateEnabledState(); });
    model_->configuration.onValueChanged.connect(self, [this] { updateSnapshotButtons(); });
    updateSnapshotButtons();
    if (const auto undo = undoHandler())
        undo->changedEvent().connect(self, [this] { updateUndoRedoButtons(); });
    updateUndoRedoButtons();
    settings_->onChanged.connect(self, [this] { reloadTooltipSetting(); });
    showTooltips_ = settings_->get(L"showTooltips", true);
    updateTooltipButton();
    // The handlers connected above run on changes only, so the first state has to be applied by
    // hand. The updaters use the child components without null checks, which is why this stands at
    // the end.
    updateGlows();
    updateEnabledState();
    updateLinkIndicators();
    updateKnobTitles();
}

// Sets up one of the two large knobs together with the read-out, title and link mark inside it.
// `mid` picks the parameter, the highlight colours and the reset handler, and at the end the
// members that keep the parts for the updaters.
void UIVandrelLarge::configureGliskKnob(const std::shared_ptr<CorvidKnob>& knob, bool mid)
{
    auto self = tracker();
    auto& parameter = mid ? model_->midGlisk : model_->highGlisk;
    knob->setParameter(shared(model_, parameter));
    knob->setScale(0.78125f);
    knob->setInverted(false);
    knob->setHighlightRadius(71);
    knob->setHoverHighlightColor(mid ? 0x8040C0E0u : 0x802EDF6Au);
    knob->setPressedHighlightColor(mid ? 0x3340C0E0u : 0x332EDF6Au);
    knob->setHitRect(Rect{25, 25, 175, 175});
    knob->dragHandler.acceptChildTargets = true;
    // Both knobs report to the same three drag handlers, which tell them apart by the address of
    // the DragHandler passed in.
    knob->dragHandler.onDragStart.connect(self, [this](DragHandler& h, MouseEvent& e) { onKnobDragStarted(h, e); });
    knob->dragHandler.onDrag.connect(self, [this](DragHandler& h, MouseEvent& e) { onKnobDragged(h, e); });
    knob->dragHandler.onDragEnd.connect(self, [this](DragHandler& h, MouseEvent& e) { onKnobDragEnded(h, e); });
    // A drag can end with the pointer already outside the knob, so the title is checked here as
    // well as on enter and leave.
    knob->dragHandler.onDragEnd.connect(self, [this] { updateKnobTitles(); });
    knob->dragHandler.onEnter.connect(self, [this] { updateKnobTitles(); });
    knob->dragHandler.onLeave.connect(self, [this] { updateKnobTitles(); });
    if (mid)
        knob->onReset.connect(self, [this] { onMidKnobReset(); });
    else
        knob->onReset.connect(self, [this] { onHighKnobReset(); });

    auto group = std::make_shared<VListContainer>();
    group->setSpacing(0);
    group->setHorizontalAlignment(Stretch);
    group->setMarginTop(70);
    group->setMouseEnabled(mid);

    auto readout = std::make_shared<KnobParameterLabel>(knob);
    readout->setHorizontalAlignment(Center);
    readout->setVerticalAlignment(Center);
    readout->setStyle<styles::TextSize>(35.0f);
    readout->setStyle<styles::TextBaseLine>(29.0f);
    readout->setStyle<styles::TextLineHeight>(35.0f);
    readout->setStyle<styles::TextTypeFace>(readoutFace);
    // Created at the first call and then shared by both read-outs and by every panel of the
    // process.
    static const auto formatter = std::make_shared<KnobFormatter>();
    readout->setParameter(readoutProxy(shared(model_, parameter), formatter));
    group->addChild(readout);

    // Gets no picture yet: updateKnobTitles() chooses it and sets the size to match. populate()
    // calls that at its end.
    auto title = std::make_shared<StaticBitmap>();
    title->setScaleMode(StaticBitmap::Stretch);
    title->setHorizontalAlignment(Center);
    title->setMouseEnabled(false);
    group->addChild(title);

    auto linkMark = skinBitmap(L"VnDl/link.png");
    linkMark->setMarginRight(2);
    linkMark->setHorizontalAlignment(Center);
    group->addChild(linkMark);

    knob->addChild(group);
    (mid ? midValueGroup_ : highValueGroup_) = group;
    (mid ? midReadout_ : highReadout_) = readout;
    (mid ? midTitle_ : highTitle_) = title;
    (mid ? midLinkMark_ : highLinkMark_) = linkMark;
}

// Fills the bar with the logo button, the preset picker, the undo and redo buttons, the snapshot
// buttons and the tooltip switch. The snapshot, copy and tooltip buttons show state, so their
// pictures are set later by updateSnapshotButtons() and updateTooltipButton().
void UIVandrelLarge::buildTopBar()
{
    auto self = tracker();
    UIComponent& bar = *topBar_;
    bar.setStyle<styles::TextColor>(0xFF8AA0B4u);
    bar.setStyle<styles::TextColorHover>(0xFF8AA0B4u);
    bar.setStyle<styles::PassiveColor>(0x808AA0B4u);
    bar.setHorizontalAlignment(Stretch);
    bar.setFixedHeight(36);

    logoButton_ = makeSkinButton(L"VnDl/corvid/");
    logoButton_->setVerticalAlignment(Center);
    logoButton_->onClick.connect(self, [this] { showCredits(); });
    bar.addChild(logoButton_);

    presetPicker_ = std::make_shared<PresetPicker>(controller_);
    presetPicker_->setMarginLeft(60);
    presetPicker_->setVerticalAlignment(Center);
    bar.addChild(presetPicker_);

    // It spans the bar above the logo and the picker: it must not take their clicks.
    auto spacer = std::make_shared<UIComponent>();
    spacer->setHorizontalAlignment(Stretch);
    spacer->setMouseEnabled(false);
    bar.addChild(spacer);

    auto history = std::make_shared<HListContainer>();
    history->setMarginLeft(512);
    history->setVerticalAlignment(Stretch);
    history->setSpacing(20);
    undoButton_ = makeSkinButton(L"VnDl/undo/");
    undoButton_->setVerticalAlignment(Center);
    undoButton_->onClick.connect(self, [this] { onUndoClicked(); });
    history->addChild(undoButton_);
    redoButton_ = makeSkinButton(L"VnDl/redo/");
    redoButton_->setVerticalAlignment(Center);
    redoButton_->onClick.connect(self, [this] { onRedoClicked(); });
    history->addChild(redoButton_);
    bar.addChild(history);

    auto snapshots = std::make_shared<HListContainer>();
    snapshots->setHorizontalAlignment(End);
    snapshots->setMarginRight(73);
    snapshots->setVerticalAlignment(Center);
    setTextStyle(*snapshots, 15);
    // Makes one snapshot button with a plain coloured overlay above it. The overlay starts hidden
    // and takes no mouse events, so the button below stays clickable while animateFlash() shows
    // the overlay. The shared holder lets the flash blend against this button alone.
    auto makeHolder = [&](std::shared_ptr<UIComponent>& holder, std::shared_ptr<CorvidButton>& button,
                          std::shared_ptr<CorvidButton>& overlay) {
        holder = std::make_shared<UIComponent>();
        button = makeSkinButton(L"");
        // Both buttons do the same: they switch to the other snapshot. A click on the button of
        // the live snapshot therefore leaves it too.
        button->onClick.connect(self, [this] { toggleSnapshot(); });
        holder->addChild(button);
        overlay = makeSkinButton(L"");
        overlay->setMargins(0);
        overlay->setBackgroundColor(0xFF4B657Bu);
        overlay->setVisibility(Gone);
        overlay->setMouseEnabled(false);
        holder->addChild(overlay);
    };
    makeHolder(aHolder_, aButton_, aFlashOverlay_);
    snapshots->addChild(aHolder_);
    copyButton_ = makeSkinButton(L"");
    copyButton_->setMarginTop(3);
    copyButton_->setMarginRight(3);
    copyButton_->setFixedWidth(20);
    copyButton_->onClick.connect(self, [this] { copyConfiguration(); });
    snapshots->addChild(copyButton_);
    makeHolder(bHolder_, bButton_, bFlashOverlay_);
    snapshots->addChild(bHolder_);
    bar.addChild(snapshots);

    tooltipButton_ = makeSkinButton(L"");
    tooltipButton_->setHorizontalAlignment(End);
    tooltipButton_->setMarginRight(10);
    tooltipButton_->setMarginTop(1);
    tooltipButton_->setFixedSize(40, 30);
    tooltipButton_->setVerticalAlignment(Center);
    tooltipButton_->onClick.connect(self, [this] { toggleTooltips(); });
    bar.addChild(tooltipButton_);
}

void UIVandrelLarge::buildTooltips()
{
    UIComponent& layer = *tooltipLayer_;
    layer.setMargins(0);
    layer.setMouseEnabled(false);
    struct Row
    {
        std::shared_ptr<UIComponent> anchor;
        bool arrowUp;
        float offset;
        const wchar_t* text;
    };
    const Row rows[] = {
        {midKnob_, false, -20, L"Add high mid presence"},
        {highKnob_, false, -20, L"Add high sparkle"},
        {linkSwitch_, false, -3, L"Link the Mid Glisk and High Glisk controls"},
        {bypassSwitch_, false, -3, L"Bypass processing"},
        {trimKnob_, false, 8, L"Trim output level"},
        {presetPicker_->getSaveButton(), true, 5, L"Overwrite saved preset"},
        {presetPicker_->getSaveAsButton(), true, 5, L"Save as new preset"},
        {undoButton_, true, 5, L"Undo last action"},
        {redoButton_, true, 5, L"Redo previous action"},
        {aButton_, true, 5, L"Snapshot A"},
        {copyButton_, true, 9, nullptr},
        {bButton_, true, 5, L"Snapshot B"},
        {presetPicker_->getNextButton(), true, 5, L"Next preset"},
        {presetPicker_->getPrevButton(), true, 5, L"Previous preset"},
        {meter_, true, 5, L"VU Meter showing RMS (ball) and Peak (line) values in dB FS"},
    };
    for (const Row& row : rows) {
        auto bubble = std::make_shared<ToolTipContainer>(row.arrowUp);
        // The copy button's text depends on which snapshot is live. Its bubble is kept in
        // copyTooltip_ for updateSnapshotButtons() to fill, so this method has to run before the
        // first call of that one.
        if (row.text)
            bubble->setText(row.text);
        else
            copyTooltip_ = bubble;
        bubble->setAnchor(row.anchor);
        bubble->setOffset(row.offset);
        layer.addChild(bubble);
    }
}

void UIVandrelLarge::buildCreditsView()
{
    creditsView_ = std::make_shared<UIComponent>();
    creditsView_->setMargins(0);
    creditsView_->setMouseEnabled(false);
    auto image = skinBitmap(L"VnDl/credits.png");
    image->clearFixedSize();
    image->setMargins(0);
    creditsView_->addChild(image);

    versionLabel_ = std::make_shared<Label>();
    versionLabel_->setMarkup(false);
    versionLabel_->setHorizontalAlignment(Center);
    versionLabel_->setMarginTop(230);
    setTextStyle(*versionLabel_, 11);
    versionLabel_->setStyle<styles::TextItalic>(true);
    // controller_ needs no check of its own here: model_ was taken from it in the constructor, and
    // populate() goes no further without a model.
    const std::wstring version = versionText(model_->getDescriptor().version, controller_->getHostKind());
    if (versionLabel_->text() != version)
        versionLabel_->setText(version);
    creditsView_->addChild(versionLabel_);

    auto row = std::make_shared<HListContainer>();
    row->setSpacing(85);
    row->setHorizontalAlignment(Center);
    row->setMarginTop(375);
    auto addColumn = [&](float spacing, const std::wstring& prefix, const wchar_t* caption, void (*run)()) {
        auto column = std::make_shared<VListContainer>();
        column->setSpacing(spacing);
        auto button = makeSkinButton(prefix);
        button->setFixedSize(74, 74);
        button->setHorizontalAlignment(Center);
        auto label = std::make_shared<Label>();
        label->setText(caption);
        label->setMarginBottom(0);
        label->setHorizontalAlignment(Center);
        setTextStyle(*label, 11);
        label->setStyle<styles::TextWeight>(2);
        button->addChild(label);
        // Needs nothing of the panel.
        button->onClick.connect([run](UIComponent&) { run(); });
        column->addChild(button);
        row->addChild(column);
        return button;
    };
    userGuideButton_ = addColumn(14, L"VnDl/guide/", L"User Guide", &UIVandrelLarge::openUserGuide);
    onlineSupportButton_ = addColumn(13, L"VnDl/support/", L"Online Support", &UIVandrelLarge::openOnlineSupport);
    creditsView_->addChild(row);
}

// Joins the version, the processor architecture this was compiled for and the plug-in format. Host
// kind 1 on x86-64 gives "Version ", the formatted number and then " - x86_64 - VST 3". Kinds not
// listed below, and other architectures, simply add nothing.
std::wstring UIVandrelLarge::versionText(uint32_t version, int32_t hostKind)
{
#if defined(__x86_64__)
    constexpr const wchar_t* architecture = L" - x86_64";
#elif defined(__aarch64__)
    constexpr const wchar_t* architecture = L" - arm64";
#else
    constexpr const wchar_t* architecture = L"";
#endif
    std::wstring text = L"Version " + formatVersion(version) + architecture;
    switch (hostKind) {
    case 0: text += L" - VST 2"; break;
    case 1: text += L" - VST 3"; break;
    case 2: text += L" - AudioUnit"; break;
    case 5: text += L" - AAX"; break;
    default: break;
    }
    return text;
}

// ---- snapshots ----

void UIVandrelLarge::toggleSnapshot()
{
    if (!model_)
        return;
    auto& configuration = model_->configuration;
    configuration.beginGesture();
    // Any value other than 1 goes to 1, so the result is 0 or 1 whatever was there before. The
    // buttons are not touched here: they follow through the parameter's onValueChanged.
    configuration.setRawValue(configuration.value != 1 ? 1 : 0, ParameterSource::user);
    configuration.endGesture();
}

// Value 0 means that snapshot A is live, any other value that B is. The copy button's picture and
// tooltip follow, since copying goes from the live snapshot to the other one.
void UIVandrelLarge::updateSnapshotButtons()
{
    const bool aLive = model_->configuration.value == 0;
    aButton_->setImages(loadButtonImages(aLive ? L"VnDl/a/selected_" : L"VnDl/a/normal_"));
    bButton_->setImages(loadButtonImages(aLive ? L"VnDl/b/normal_" : L"VnDl/b/selected_"));
    copyButton_->setImages(loadButtonImages(aLive ? L"VnDl/copyright/" : L"VnDl/copyleft/"));
    copyTooltip_->setText(aLive ? L"Copy A to B" : L"Copy B to A");
}

void UIVandrelLarge::copyConfiguration()
{
    const auto undo = undoHandler();
    if (!undo || !controller_)
        return;
    // Has to be read before the copy is made below, which replaces this very state. Undo puts it
    // back.
    std::string previous = controller_->getOtherConfiguration();
    std::string copied = controller_->getConfiguration();
    // One entry: redo puts the copy in place, undo the snapshot it replaced.
    undo->addOperation(makeLambdaOperation(
        L"Copy shapshot", [previous = std::move(previous), copied](PluginInstance& instance, bool redo) {
            // The controller is looked up through the instance given at the time of the undo or
            // redo. The operation holds only the two states and no pointer to the panel, so it can
            // outlive it.
            if (auto* controller = dynamic_cast<VandrelController*>(instance.controller.get()))
                controller->setOtherConfiguration(redo ? copied : previous);
        }));
    // The operation captured its own copy of the string above, so this one can be moved from.
    controller_->setOtherConfiguration(std::move(copied));
    // The flash is shown on the snapshot that was written to: B while A is live, otherwise A.
    SnapshotFlash& flash = model_->configuration.value == 0 ? bFlash_ : aFlash_;
    flash = SnapshotFlash{0.0f, 1.0f, 1.0f, now()};
    requestUpdate();
}

// Turns a phase from 0 to 1 into three pulses, as the factor is three times pi. The peaks lie at
// 1/6, 1/2 and 5/6, and the value returns to about 0 at 1/3, 2/3 and 1.
float UIVandrelLarge::flashAlpha(float phase)
{
    const float level = std::trunc(256.0f * std::fabs(std::sin(phase * 9.424778f)));
    // At a peak the product can reach 256, one more than the highest step, so it is capped at 255
    // to give exactly 1.
    return std::min(level, 255.0f) / 255.0f;
}

void UIVandrelLarge::update()
{
    if (!populated())
        return;
    animateFlash(*aHolder_, *aFlashOverlay_, aFlash_);
    animateFlash(*bHolder_, *bFlashOverlay_, bFlash_);
}

void UIVandrelLarge::animateFlash(UIComponent& holder, UIComponent& overlay, const SnapshotFlash& flash)
{
    // The signed view of the difference keeps a start time slightly ahead of the clock small and
    // negative in place of huge: start 1000 and now 990 give -0.01 seconds, which the clamp below
    // turns into progress 0. It also stays right when the counter wraps.
    const float elapsed = float(int32_t(now() - flash.startTime)) * 0.001f;
    // Once the time is up, both layers are removed and the overlay is hidden. No further update is
    // requested from here, so the animation comes to rest.
    if (elapsed >= flash.duration) {
        clearLayer(overlay);
        clearLayer(holder);
        if (overlay.visibility() != Gone)
            overlay.setVisibility(Gone);
        return;
    }
    // The holder draws through a layer of its own, so the overlay tints only the button.
    if (!holder.hasLayerPaint())
        holder.setLayerPaint(Paint());
    const float progress = std::clamp(flash.duration > 0 ? std::min(elapsed / flash.duration, 1.0f) : 1.0f, 0.0f, 1.0f);
    Paint paint;
    paint.setAlphaf(flashAlpha(flash.from + progress * (flash.to - flash.from)));
    // SrcATop keeps the alpha already in the layer, so the overlay's colour lands only where the
    // button has drawn something.
    paint.setBlendMode(BlendMode::SrcATop);
    overlay.setLayerPaint(paint);
    if (overlay.visibility() != Visible)
        overlay.setVisibility(Visible);
    // Keeps the flash going: each frame asks for the next until the branch above is taken.
    requestUpdate();
}

// ---- linked knobs ----

void UIVandrelLarge::onKnobDragStarted(DragHandler& handler, MouseEvent& event)
{
    // The link is looked at only when a drag starts. Switching it on during a drag has no effect
    // on that drag, and switching it off does not release a follower.
    if (linkLeader_ || model_->link.value == 0)
        return;
    const bool fromMid = &handler == &midKnob_->dragHandler;
    // Set before the other knob's beginDrag() below. That start is reported to this handler as
    // well, and the test above then ends it, so the follower cannot become a leader itself.
    linkLeader_ = fromMid ? std::shared_ptr<ParameterBase>(model_, &model_->midGlisk)
                          : std::shared_ptr<ParameterBase>(model_, &model_->highGlisk);
    (fromMid ? highKnob_ : midKnob_)->dragHandler.beginDrag(event, false);
}

void UIVandrelLarge::onKnobDragged(DragHandler& handler, MouseEvent& event)
{
    if (!linkLeader_)
        return;
    // Only moves of the leading knob are passed on. A move reported by the follower matches
    // neither branch, so the two knobs do not drive each other in a loop.
    if (linkLeader_.get() == &model_->midGlisk && &handler == &midKnob_->dragHandler)
        highKnob_->dragHandler.dragMove(event);
    else if (linkLeader_.get() == &model_->highGlisk && &handler == &highKnob_->dragHandler)
        midKnob_->dragHandler.dragMove(event);
}

void UIVandrelLarge::onKnobDragEnded(DragHandler& handler, MouseEvent& event)
{
    if (!linkLeader_)
        return;
    // The leader alone ends a linked drag. An end that comes from the follower while the leader is
    // still dragging is ignored, and the link stays up.
    const bool midLeads = linkLeader_.get() == &model_->midGlisk;
    if (&handler != &(midLeads ? midKnob_ : highKnob_)->dragHandler)
        return;
    // Cleared first: the follower's own end reaches this handler too.
    linkLeader_.reset();
    (midLeads ? highKnob_ : midKnob_)->dragHandler.endDrag(event);
}

// With the link on, the other knob's parameter is reset too. It goes to its own default, not to
// the value this knob was reset to. onHighKnobReset() mirrors this.
void UIVandrelLarge::onMidKnobReset()
{
    if (model_->link.value != 0)
        model_->highGlisk.resetToDefault(ParameterSource::user);
}

void UIVandrelLarge::onHighKnobReset()
{
    if (model_->link.value != 0)
        model_->midGlisk.resetToDefault(ParameterSource::user);
}

// ---- looks ----

void UIVandrelLarge::updateLinkIndicators()
{
    const Visibility shown = model_->link.value != 0 ? Visible : Gone;
    midLinkMark_->setVisibility(shown);
    highLinkMark_->setVisibility(shown);
}

// Switches the whole panel between its normal and its bypassed look. The glows are only hidden
// here: updateGlows() keeps their opacity current while bypassed, so they come back at the right
// strength.
void UIVandrelLarge::updateEnabledState()
{
    const bool on = model_->defaultsModel.enabled.value != 0;
    midGlow_->setVisibility(on ? Visible : Gone);
    highGlow_->setVisibility(on ? Visible : Gone);
    midKnob_->setSkin(knobSkin(on ? L"VnDl/mid_glisk_knob.png" : L"VnDl/mid_glisk_knob_bypassed.png"));
    highKnob_->setSkin(knobSkin(on ? L"VnDl/high_glisk_knob.png" : L"VnDl/high_glisk_knob_bypassed.png"));
    trimKnob_->setSkin(knobSkin(on ? L"VnDl/trim_knob.png" : L"VnDl/trim_knob_bypassed.png"));
    // While bypassed, the switch shows the same pictures in both positions. The link marks in the
    // knobs still tell whether the link is on.
    if (on)
        linkSwitch_->setImages(loadButtonImages(L"VnDl/link/inactive_"), loadButtonImages(L"VnDl/link/active_"));
    else
        linkSwitch_->setImages(loadButtonImages(L"VnDl/link/bypass_"), loadButtonImages(L"VnDl/link/bypass_"));
    // centreColumn_ holds the logo and the meter, so one layer dims both. The other three are the
    // texts and marks inside the knobs, which the knobs' own bypassed pictures do not cover.
    for (UIComponent* dimmed : {static_cast<UIComponent*>(centreColumn_.get()),
                                static_cast<UIComponent*>(midValueGroup_.get()),
                                static_cast<UIComponent*>(highValueGroup_.get()),
                                static_cast<UIComponent*>(trimValueLabel_.get())}) {
        if (on)
            clearLayer(*dimmed);
        else
            setAlphaLayer(*dimmed, 128.0f / 255.0f);
    }
}

// The square root makes low settings glow more strongly than a straight line would: 0.25 has the
// root 0.5 and gives 128/255, about half. A value of 1 would reach 256 and is capped at 255. The
// negated test also sends NaN to 0.
float UIVandrelLarge::glowAlpha(float value)
{
    if (!(value > 0))
        return 0;
    return std::min(std::trunc(256.0f * std::sqrt(value)), 255.0f) / 255.0f;
}

// Scans the picture at the first call and keeps the rectangle from then on, so it holds only as
// long as the glow keeps its picture. The glow has to exist by that call, since an empty rectangle
// would be kept just the same. highGlowInk() works alike.
const Rect& UIVandrelLarge::midGlowInk() const
{
    if (!midGlowInk_)
        midGlowInk_ = midGlow_ ? inkRect(*midGlow_) : Rect{};
    return *midGlowInk_;
}

const Rect& UIVandrelLarge::highGlowInk() const
{
    if (!highGlowInk_)
        highGlowInk_ = highGlow_ ? inkRect(*highGlow_) : Rect{};
    return *highGlowInk_;
}

void UIVandrelLarge::updateGlows()
{
    // A glow not lit yet repaints whole: finding its inked part would decode the picture at
    // the panel's opening, where an unlit glow is never drawn.
    const auto level = [](float alpha) { return uint8_t(std::lround(alpha * 255.0f)); };
    // glowAlpha returns a whole number of 255ths, and rounding recovers that number despite float
    // error: a parameter value of 0.25 gives 128.
    const uint8_t mid = level(glowAlpha(model_->midGlisk.value)), high = level(glowAlpha(model_->highGlisk.value));
    // The knobs stand over their glows: what a glow changes under a knob's opaque pixels
    // cannot show.
    if (mid != midGlow_->opacity())
        midGlow_->setOpacity(mid, mid > 0 || midGlowInk_ ? &midGlowInk() : nullptr, &midKnob_->opaquePixels());
    // When a lit glow goes back to 0, its rectangle is already known and still narrows the
    // repaint. The knob's opaque pixels are subtracted inside setOpacity in device pixels, so they
    // have to be given in those.
    if (high != highGlow_->opacity())
        highGlow_->setOpacity(high, high > 0 || highGlowInk_ ? &highGlowInk() : nullptr, &highKnob_->opaquePixels());
}

// Shows the percent sign in place of a knob's title while that knob is in use. Each call checks
// both knobs, so the handlers need not say which one changed.
void UIVandrelLarge::updateKnobTitles()
{
    auto retitle = [](CorvidKnob& knob, StaticBitmap& title, const wchar_t* resource) {
        // A drag may carry the pointer off the knob, so dragging counts on its own and the percent
        // sign stays until the release.
        const bool active = knob.dragHandler.hovered || knob.dragHandler.dragging;
        auto image = skinImage(active ? L"VnDl/percent.png" : resource);
        // Lookups of the same name come from the image cache, so comparing the pointers is enough
        // to skip a needless resize and repaint. Two missing pictures also compare equal.
        if (image == title.image())
            return;
        if (image)
            title.setFixedSize(float(image->width()) / 2.0f, float(image->height()) / 2.0f);
        else
            title.setFixedSize(0, 0);
        title.setImage(std::move(image));
    };
    retitle(*midKnob_, *midTitle_, L"VnDl/mid_glisk_title.png");
    retitle(*highKnob_, *highTitle_, L"VnDl/high_glisk_title.png");
}

// ---- history ----

void UIVandrelLarge::updateUndoRedoButtons()
{
    // Without a history (a bare test editor) nothing can be undone, redone or recorded.
    const auto undo = undoHandler();
    undoButton_->setEnabled(undo && undo->canUndo());
    redoButton_->setEnabled(undo && undo->canRedo());
    copyButton_->setEnabled(undo != nullptr);
}

// Does not refresh the buttons itself: updateUndoRedoButtons() runs on the history's changedEvent.
void UIVandrelLarge::onUndoClicked()
{
    if (const auto undo = undoHandler())
        undo->undo();
}

void UIVandrelLarge::onRedoClicked()
{
    if (const auto undo = undoHandler())
        undo->redo();
}

// ---- tooltips ----

void UIVandrelLarge::toggleTooltips()
{
    showTooltips_ = !showTooltips_;
    // Written under the key that populate() reads, so a panel opened later starts with the same
    // choice.
    settings_->put(L"showTooltips", showTooltips_);
    updateTooltipButton();
}

// Takes over the stored value whenever the settings report a change, so a change not made through
// this panel's button shows here too. Without a stored value tooltips are on.
void UIVandrelLarge::reloadTooltipSetting()
{
    showTooltips_ = settings_->get(L"showTooltips", true);
    updateTooltipButton();
}

void UIVandrelLarge::updateTooltipButton()
{
    tooltipButton_->setImages(loadButtonImages(showTooltips_ ? L"VnDl/tooltip/selected_" : L"VnDl/tooltip/normal_"));
    // Hides or shows the bubbles together through their common layer. They stay attached to their
    // anchors meanwhile, so nothing has to be connected again when the layer returns.
    tooltipLayer_->setVisibility(showTooltips_ ? Visible : Gone);
}

// ---- credits ----

void UIVandrelLarge::showCredits()
{
    // A panel out of its window shows nothing.
    if (!creditsView_ || !ui())
        return;
    // The same view is used for every opening and may still have the parent of an earlier one, so
    // it is detached before it is handed to a new popup.
    creditsView_->removeFromParent();
    showPopup(tracker(), creditsView_, PopupHost::CloseOnClickOutside, 0);
}

void UIVandrelLarge::openUserGuide()
{
    // An empty path stands for no guide found, and the click then does nothing.
    const std::string path = getUserGuidePath(L"VnDl", L"Vandrel");
    if (!path.empty())
        openFile(path);
}

void UIVandrelLarge::openOnlineSupport() { openURL(onlineSupportAddress); }

} // namespace corvid::vandrel
