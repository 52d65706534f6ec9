#include "engine/ui/toolkit/UI.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/KeptBackdrop.h"

#include <boost/container/small_vector.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace corvid {

namespace {

// Pixel coordinates handed to the region stay inside the integers.
constexpr float maxPixelCoordinate = 1.0e9f;

int32_t truncatedPixel(float v)
{
    return std::isnan(v) ? 0 : int32_t(std::clamp(std::trunc(v), -maxPixelCoordinate, maxPixelCoordinate));
}

int32_t ceiledPixel(float v)
{
    return std::isnan(v) ? 0 : int32_t(std::clamp(std::ceil(v), -maxPixelCoordinate, maxPixelCoordinate));
}

class ValidateProperties final : public Traverser
{
public:
    bool enter(const std::shared_ptr<UIComponent>& c, const Rect&) override { return c->needsValidation(); }
    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        c->validateProperties();
        return false;
    }
    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }
};

// The first component that is still dirty.
class FindDirty final : public Traverser
{
public:
    std::shared_ptr<UIComponent> found;
    bool enter(const std::shared_ptr<UIComponent>&, const Rect&) override { return true; }
    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        if (!c->hasDirtyFlags())
            return false;
        found = c;
        return true;
    }
    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }
};

// ---- backdrops ----

struct BackdropOwner
{
    const UIComponent* key;
    std::weak_ptr<UIComponent> owner;
};

// What a UI keeps under one owner.
struct Backdrop
{
    const UIComponent* key = nullptr;
    std::weak_ptr<UIComponent> owner;
    std::shared_ptr<Surface> pixels; // the whole view's size: painted at the target's own pixels
    IRect area;                      // the owner's shown rectangle in device pixels, as last worked out
    Rect windowBounds;               // where the owner was when its picture was painted
    float scale = 0;
    bool valid = false;
    // Something under it changed since the last render, and in the interval before it: a
    // picture is painted only after a quiet interval, so one that changes on every frame (a
    // live spectrum) is not painted in vain.
    bool changed = false;
    bool changedBefore = false;
};

struct BackdropState
{
    const UI* ui = nullptr;
    std::vector<Backdrop> entries;
    int64_t restores = 0;
    int64_t copies = 0;
};

// Main thread only, as the UIs are.
std::vector<BackdropOwner> backdropOwners;
std::vector<BackdropState> backdropStates;
// Set while a component's own repaint reaches the UI: it marked the backdrops itself.
bool markedByComponent = false;
// Owners that paint over all of their backdrop (setCoversBackdrop).
std::vector<BackdropOwner> coveringOwners;

BackdropState* backdropStateOf(const UI& ui)
{
    for (auto& state : backdropStates)
        if (state.ui == &ui)
            return &state;
    return nullptr;
}

// The owner, something inside it, or something in a branch painted after the owner's (a later
// sibling of the owner or of one of its ancestors): its pixels lie above the owner's backdrop.
bool paintsAbove(const UIComponent& from, const UIComponent& owner)
{
    // The owner's line of ancestors, each with the index of the branch the owner lies in.
    boost::container::small_vector<std::pair<const UIComponent*, int>, 32> line;
    {
        std::shared_ptr<UIComponent> holder;
        for (const UIComponent* c = &owner; c; c = holder.get()) {
            holder = c->parent();
            line.push_back({holder.get(), holder ? holder->indexOfChild(c) : -1});
        }
    }
    std::shared_ptr<UIComponent> holder;
    for (const UIComponent* c = &from; c; c = holder.get()) {
        if (c == &owner)
            return true;
        holder = c->parent();
        if (!holder)
            return false;
        for (const auto& [ancestor, branch] : line)
            if (ancestor == holder.get())
                return holder->indexOfChild(c) > branch;
    }
    return false;
}

void markBackdrops(const UI& ui, const IRect& pixels, const UIComponent* from)
{
    BackdropState* state = backdropStateOf(ui);
    if (!state)
        return;
    for (auto& b : state->entries) {
        if ((b.changed && !b.valid) || !pixels.intersects(b.area))
            continue;
        if (from) {
            auto owner = b.owner.lock();
            if (owner && paintsAbove(*from, *owner))
                continue;
        }
        b.changed = true;
        b.valid = false;
    }
}

// The owner's shown rectangle (its painted area cut by clipping ancestors) in device pixels.
IRect shownPixels(const UIComponent& owner, float scale, const ISize& view)
{
    const float o = float(owner.renderOutset());
    const Rect r = owner.shownRectInWindow({-o, -o, owner.size().width + o, owner.size().height + o}, true);
    if (r.isEmpty())
        return {};
    return IRect{truncatedPixel(std::floor(r.left * scale)), truncatedPixel(std::floor(r.top * scale)),
                 ceiledPixel(r.right * scale), ceiledPixel(r.bottom * scale)}
        .intersected(IRect::makeWH(view.width, view.height));
}

// Whether the backdrop can stand for what lies under its owner: the owner is shown where it
// was, and nothing on its way up draws through a layer (its painting would not reach the
// target's pixels).
bool backdropUsable(const Backdrop& b, const UI& ui)
{
    auto owner = b.owner.lock();
    if (!owner || owner->ui().get() != &ui || !owner->isShowing())
        return false;
    for (auto c = owner->parent(); c; c = c->parent())
        if (c->hasLayerPaint())
            return false;
    return true;
}

// The device pixels a covering owner paints whole and opaque, as it stands now: empty where
// its frame is not a plain opaque rectangle or something on its way up moves, turns or blends
// its pixels (a layer, a transform, a cached picture).
IRect coveredPixels(const UIComponent& owner, const UI& ui, float scale, const ISize& view)
{
    if (owner.ui().get() != &ui || !owner.isShowing() || owner.cacheRendering() || (owner.backgroundColor() >> 24) != 0xFF)
        return {};
    for (const float radius : owner.cornerRadii())
        if (radius != 0)
            return {};
    if (owner.hasLayerPaint() || !owner.transform().isIdentity())
        return {};
    for (auto c = owner.parent(); c; c = c->parent())
        if (c->hasLayerPaint() || !c->transform().isIdentity())
            return {};
    const Rect r = owner.shownRectInWindow(Rect::makeWH(owner.size().width, owner.size().height), true);
    if (r.isEmpty())
        return {};
    // Only the pixels it covers whole: at its edges what lies behind still shows.
    const IRect whole{ceiledPixel(r.left * scale), ceiledPixel(r.top * scale), truncatedPixel(std::floor(r.right * scale)),
                      truncatedPixel(std::floor(r.bottom * scale))};
    return whole.intersected(IRect::makeWH(view.width, view.height));
}

// How a render walk treats the components before a backdrop's owner.
enum class BackdropPass
{
    none,      // paints everything
    underOnly, // paints only what comes before the owner (into the backdrop's picture)
    overOnly,  // paints only the owner and what comes after it (over the picture)
};

// Paints the components whose visual bounds meet the region (UI units).
class Render final : public Traverser
{
public:
    Render(Canvas& canvas, const Region& region, const IRect& pixelBounds, float scale,
           const UIComponent* backdropOwner = nullptr, BackdropPass pass = BackdropPass::none)
        : canvas(canvas), region(region), regionBounds(region.bounds()), pixelBounds(pixelBounds), scale(scale),
          pass(backdropOwner ? pass : BackdropPass::none)
    {
        if (this->pass == BackdropPass::none)
            return;
        // The owner's line of ancestors, root first, each with its place among its siblings.
        std::shared_ptr<UIComponent> holder;
        for (const UIComponent* c = backdropOwner; c; c = holder.get()) {
            holder = c->parent();
            line.push_back({c, holder ? holder->indexOfChild(c) : 0});
        }
        std::reverse(line.begin(), line.end());
        beforeOwner = true;
    }

    bool enter(const std::shared_ptr<UIComponent>& c, const Rect& rect) override
    {
        if (pass != BackdropPass::none && !passes(*c))
            return false;
        if (!c->isVisible())
            return false;
        // Laid over what is below at opacity 0 (a faded-out container), the subtree changes no
        // pixel: it is not painted at all.
        if (c->hasLayerPaint() && c->layerPaint().alpha() == 0 && c->layerPaint().blendMode() == BlendMode::SrcOver)
            return false;
        // The component's own painted rectangle lies inside its visual bounds, so when it
        // meets the region the answer is known without walking the subtree for them: the
        // containers a dirty control sits in are entered at the cost of one rectangle.
        const float o = float(c->renderOutset());
        Rect own{-o, -o, c->size().width + o, c->size().height + o};
        if (!c->transform().isIdentity())
            own = c->transform().mapRect(own);
        if (!own.isEmpty() && meets(own.offset(rect.left, rect.top)))
            return true;
        // Without children the visual bounds are that same rectangle.
        if (c->children().empty())
            return false;
        const Rect painted = c->visualBounds().offset(rect.left, rect.top);
        if (painted.isEmpty())
            return false;
        return meets(painted);
    }

    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        // Only the matrix changes outside the render's own save unless the component
        // draws through a layer or clips its children: then the matrix alone is put back.
        const bool layer = c->hasLayerPaint(), clipsChildren = c->clipChildren();
        const size_t depth = saved.size();
        const bool onLine = depth < line.size() && line[depth].component == c.get() && (depth == 0 || saved.back().onLine);
        saved.push_back({layer || clipsChildren ? canvas.save() : 0, canvas.getTotalMatrix(), onLine});
        const Point p = c->position();
        canvas.translate(p.x, p.y);
        if (!c->transform().isIdentity())
            canvas.concat(c->transform());
        const float w = c->size().width, h = c->size().height;
        const float m = float(c->renderOutset());
        // Over a backdrop, the owner's ancestors are walked for their places and clips only:
        // their painting is in the picture.
        if (pass == BackdropPass::overOnly && beforeOwner && c.get() == line.back().component)
            beforeOwner = false;
        const bool paints = pass != BackdropPass::overOnly || !beforeOwner;
        if (layer) {
            const Rect bounds = c->visualBounds();
            canvas.saveLayer(&bounds, &c->layerPaint());
        }
        if (paints) {
            const int beforeRender = canvas.save();
            if (!holdsDirtyPixels({-m, -m, w + m, h + m}))
                canvas.clipRect({-m, -m, w + m, h + m}, true);
            c->render(canvas, scale);
            canvas.restoreToCount(beforeRender);
        }
        if (clipsChildren) {
            canvas.save();
            canvas.clipRect(Rect::makeWH(w, h), true);
        }
        return false;
    }

    bool leavesTreeAlone() const override { return true; }

    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override
    {
        // Back to the state before the component, whatever its painting left behind.
        if (saved.back().count > 0)
            canvas.restoreToCount(saved.back().count);
        else
            canvas.setMatrix(saved.back().matrix);
        saved.pop_back();
        return false;
    }

private:
    // Whether a backdrop pass walks into the component. Before the owner only its line is
    // entered over the picture, and everything under the picture; a component after the
    // line's one at its depth comes after the owner (also when the owner was not painted).
    bool passes(const UIComponent& c)
    {
        if (!beforeOwner)
            return pass == BackdropPass::overOnly;
        const size_t depth = saved.size();
        if (depth < line.size() && (depth == 0 || saved.back().onLine)) {
            if (line[depth].component == &c) {
                if (depth + 1 < line.size())
                    return true;
                // The owner itself.
                if (pass == BackdropPass::underOnly)
                    beforeOwner = false;
                return pass == BackdropPass::overOnly;
            }
            if (depth > 0 && c.indexInParent() > line[depth].index) {
                beforeOwner = false;
                return pass == BackdropPass::overOnly;
            }
        }
        return pass == BackdropPass::underOnly;
    }

    // The local rectangle covers every dirty pixel whole, so clipping to it would change
    // nothing: the containers a small repaint passes through clip for free. Worked out in
    // doubles from the same matrix the drawing layer maps the clip with.
    bool holdsDirtyPixels(const Rect& local) const
    {
        const Matrix& t = canvas.getTotalMatrix();
        if (t.skewX != 0 || t.skewY != 0 || !(t.scaleX > 0) || !(t.scaleY > 0) || !t.isFinite())
            return false;
        const double left = double(local.left) * t.scaleX + t.transX, right = double(local.right) * t.scaleX + t.transX;
        const double top = double(local.top) * t.scaleY + t.transY, bottom = double(local.bottom) * t.scaleY + t.transY;
        return left <= pixelBounds.left && top <= pixelBounds.top && right >= pixelBounds.right
               && bottom >= pixelBounds.bottom;
    }

    bool meets(const Rect& painted) const
    {
        // Wholly to one side of the region's bounds: no whole pixel of it can meet them.
        if (double(painted.right) <= regionBounds.left || double(painted.left) >= regionBounds.right
            || double(painted.bottom) <= regionBounds.top || double(painted.top) >= regionBounds.bottom)
            return false;
        constexpr float limit = 2147483520.0f;
        const IRect area{int32_t(std::clamp(std::floor(painted.left), -limit, limit)),
                         int32_t(std::clamp(std::floor(painted.top), -limit, limit)),
                         int32_t(std::clamp(std::ceil(painted.right), -limit, limit)),
                         int32_t(std::clamp(std::ceil(painted.bottom), -limit, limit))};
        // Most components lie clear of a small repaint's bounds: no region query for them.
        return regionBounds.intersects(area) && region.intersects(area);
    }

    Canvas& canvas;
    const Region& region;
    IRect regionBounds;
    IRect pixelBounds; // of the dirty pixels, in device pixels
    float scale;
    // One entry per level of the tree: inline for any usual depth, so a render allocates
    // nothing here.
    struct Saved
    {
        int count; // 0: no save was made
        Matrix matrix;
        bool onLine; // on the line of a backdrop's owner
    };
    boost::container::small_vector<Saved, 32> saved;
    BackdropPass pass;
    struct OnLine
    {
        const UIComponent* component;
        int index;
    };
    boost::container::small_vector<OnLine, 32> line;
    bool beforeOwner = false;
};

std::wstring className(const UIComponent& component)
{
    const char* mangled = typeid(component).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return fromUtf8(name);
}

} // namespace

// ---- UIRoot ----

UIRoot::UIRoot(const std::shared_ptr<UI>& ui) { ui_ = ui; }

// ---- construction ----

UI::UI()
    : self_(this, [](UI*) {}), clock_([] { return getCurrentTimeMillis(); }), cursorTracker_(std::make_shared<int>(0))
{
    root_ = std::make_shared<UIRoot>(self_);
    root_->setFixedSize(100, 100);
    validate();
}

UI::~UI()
{
    // Components see no UI from here on: they detach without signals to a dying window.
    self_.reset();
    root_.reset();
    std::erase_if(backdropStates, [this](const BackdropState& state) { return state.ui == this; });
}

// ---- scale and size ----

void UI::setUIScale(float scale) { changeScale(uiScale_, scale, onUIScaleChanged); }

void UI::setBackingScale(float scale) { changeScale(backingScale_, scale, onBackingScaleChanged); }

void UI::changeScale(float& field, float scale, EventSlot<UI&>& specific)
{
    // A scale of 0 or not a number would divide every pixel position by it.
    if (!(scale > 0) || !std::isfinite(scale) || std::fabs(double(field) - double(scale)) <= 1e-10)
        return;
    mousePosition_ = {mousePosition_.x * field / scale, mousePosition_.y * field / scale};
    field = scale;
    invalid_ = true;
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
    specific.emit(*this, -1);
    onScaleChanged.emit(*this, -1);
}

void UI::updatePixelSize()
{
    const float s = pixelScale();
    const SizeF rootSize = root_->size();
    const float w = rootSize.width * s, h = rootSize.height * s;
    if (std::fabs(pixelSize_.width - w) <= 0.00001f && std::fabs(pixelSize_.height - h) <= 0.00001f)
        return;
    pixelSize_ = {w, h};
    pixelSizeRounded_ = {int32_t(std::lround(w)), int32_t(std::lround(h))};
    onPixelSizeChanged.emit(pixelSize_, -1);
}

const SizeF& UI::pixelSize()
{
    updatePixelSize();
    return pixelSize_;
}

const ISize& UI::pixelSizeRounded()
{
    updatePixelSize();
    return pixelSizeRounded_;
}

// ---- invalidation ----

void UI::invalidateRect(const Rect& r)
{
    const float s = pixelScale();
    invalidatePixelRect({truncatedPixel(r.left * s), truncatedPixel(r.top * s), ceiledPixel(r.right * s),
                         ceiledPixel(r.bottom * s)});
}

void UI::invalidatePixelRect(const IRect& r)
{
    if (!markedByComponent && !backdropStates.empty())
        markBackdrops(*this, r, nullptr);
    // A layout pass repaints many rectangles already dirty: a containment test costs far
    // less than a union.
    if (!dirtyRegion_.contains(r))
        dirtyRegion_.op(r, Region::Op::Union);
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
}

void UI::invalidateProperties()
{
    invalid_ = true;
    requestValidation();
}

void UI::requestValidation()
{
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
}

void UI::requestUpdate(const std::shared_ptr<UIComponent>& component) { updateList_.push_back(component); }

void UI::setClock(Clock clock)
{
    if (clock)
        clock_ = std::move(clock);
}

// ---- the frame step ----

void UI::validate()
{
    // Called again from inside a validation (a tick or layout handler): the running one
    // picks everything up; going on would tick and lay out re-entrantly, without end.
    if (validating_)
        return;
    FlagScope scope(validating_);

    const uint32_t now = clock_();
    if (uint32_t(now - lastTickTime_) > tickInterval)
        tick();

    if (invalid_) {
        for (int pass = 0; pass < maxValidationPasses; ++pass) {
            invalid_ = false;
            ValidateProperties walk;
            traverse(root_, walk, false, 0, 0);
            if (invalid_)
                continue;
            updateHover();
            if (!invalid_)
                break;
        }
        if (invalid_)
            reportEndlessValidation();
    }

    updatePixelSize();
    if (!dirtyRegion_.isEmpty()) {
        // Taken out first: what the listeners invalidate waits for the next frame.
        const Region dirty = std::move(dirtyRegion_);
        dirtyRegion_ = Region();
        onDirtyRegion.emit(dirty, -1);
    }
}

void UI::reportEndlessValidation()
{
    if (endlessValidationReported_)
        return;
    endlessValidationReported_ = true;
    FindDirty walk;
    traverse(root_, walk, false, 0, 0);
    const std::wstring who = walk.found ? className(*walk.found) : std::wstring(L"a component");
    logWarning(L"UI validation did not settle after " + std::to_wstring(maxValidationPasses) + L" passes: " + who
               + L" keeps invalidating itself; the rest waits for the next frame");
}

void UI::tick()
{
    const uint32_t now = clock_();
    tickDelta_ = float(uint32_t(now - lastTickTime_)) * 0.001f;
    // The lists trade places, so a component that polls every tick costs no allocation: the
    // request list keeps the capacity of the last one that ran. Per thread, as ticks are.
    static thread_local std::vector<std::weak_ptr<UIComponent>> spare;
    std::vector<std::weak_ptr<UIComponent>> due = std::move(spare);
    spare = {};
    due.clear();
    due.swap(updateList_);
    for (const auto& entry : due)
        if (auto component = entry.lock())
            component->runUpdate();
    due.clear();
    if (due.capacity() > spare.capacity())
        spare = std::move(due);
    onTick.emit(*this, -1);
    lastTickTime_ = now;
    if (hoverInvalid_) {
        const float s = pixelScale();
        mouseMove(mousePosition_.x * s, mousePosition_.y * s, 0, 0);
    }
}

// ---- painting ----

namespace {

// Paints a pixel region of the tree, or in a backdrop pass the part before or after the owner.
void paintRegion(const std::shared_ptr<UIComponent>& root, float s, Canvas& canvas, const Region& pixelRegion,
                 const UIComponent* backdropOwner = nullptr, BackdropPass pass = BackdropPass::none,
                 Surface* backdrop = nullptr, bool cleared = true)
{
    const int saved = canvas.save();
    // The region in UI units, rounded outwards so that no component whose painting
    // reaches a dirty pixel is skipped.
    const IRect limit{-100000, -100000, 100000, 100000};
    const IRect pixelBounds = pixelRegion.bounds();
    // At scale 1 within the limit the units are the pixels: no second region to build.
    const bool unitsArePixels = s == 1 && limit.intersected(pixelBounds) == pixelBounds;
    Region units;
    if (!unitsArePixels) {
        const int count = pixelRegion.rectCount();
        for (int i = 0; i < count; ++i) {
            const IRect r = pixelRegion.rect(i);
            const IRect u{int32_t(std::floor(float(r.left) / s)), int32_t(std::floor(float(r.top) / s)),
                          int32_t(std::ceil(float(r.right) / s)), int32_t(std::ceil(float(r.bottom) / s))};
            units.op(u.intersected(limit), Region::Op::Union);
        }
    }
    canvas.clipRegion(pixelRegion);
    // A backdrop is the view's size: its copy replaces every pixel of the region anyway.
    if (cleared && !backdrop)
        canvas.clear(0);
    if (backdrop) {
        // Copied in, not blended: the pixels come back exactly as they were painted.
        Paint copy;
        copy.setBlendMode(BlendMode::Src);
        canvas.drawSurface(*backdrop, 0, 0, Sampling::Nearest, &copy);
    }
    canvas.scale(s, s);
    Render walk(canvas, unitsArePixels ? pixelRegion : units, pixelBounds, s, backdropOwner, pass);
    UI::traverse(root, walk, false, 0, 0);
    canvas.restoreToCount(saved);
}

} // namespace

void UI::render(Canvas& canvas, const Region& dirty)
{
    if (dirty.isEmpty())
        return;
    const float s = pixelScale();
    // Within what an owner covers, only it and what comes after it are painted, over whatever
    // the target holds there: its opaque frame overwrites every pixel. The rest as below.
    Region uncovered;
    const Region* rest = &dirty;
    if (!coveringOwners.empty() && canvas.getTotalMatrix().isIdentity()) {
        std::erase_if(coveringOwners, [](const BackdropOwner& o) { return o.owner.expired(); });
        const ISize view = pixelSizeRounded();
        for (const auto& o : coveringOwners) {
            auto owner = o.owner.lock();
            const IRect covered = owner ? coveredPixels(*owner, *this, s, view) : IRect{};
            if (covered.isEmpty() || !dirty.intersects(covered))
                continue;
            Region inside(dirty);
            inside.op(covered, Region::Op::Intersect);
            paintRegion(root_, s, canvas, inside, o.key, BackdropPass::overOnly, nullptr, false);
            uncovered = dirty;
            if (!uncovered.op(covered, Region::Op::Difference))
                return;
            rest = &uncovered;
            break;
        }
    }
    const Region& pixelRegion = *rest;
    BackdropState* state = backdropOwners.empty() ? nullptr : backdropStateOf(*this);
    if (!backdropOwners.empty()) {
        // Every owner shown in this view gets its entry, so that changes under it are marked.
        std::erase_if(backdropOwners, [](const BackdropOwner& o) { return o.owner.expired(); });
        for (const auto& o : backdropOwners) {
            auto owner = o.owner.lock();
            if (!owner || owner->ui().get() != this)
                continue;
            if (!state) {
                backdropStates.push_back({this, {}, 0, 0});
                state = &backdropStates.back();
            }
            if (std::none_of(state->entries.begin(), state->entries.end(),
                             [&](const Backdrop& b) { return b.key == o.key; })) {
                Backdrop fresh;
                fresh.key = o.key;
                fresh.owner = owner;
                state->entries.push_back(std::move(fresh));
            }
        }
    }
    Backdrop* chosen = nullptr;
    bool paintAnew = false;
    if (state) {
        std::erase_if(state->entries, [](const Backdrop& b) { return b.owner.expired(); });
        // Only over the target's own pixels: the picture is painted at the same ones.
        const bool plain = canvas.getTotalMatrix().isIdentity();
        const ISize view = pixelSizeRounded();
        for (auto& b : state->entries) {
            const bool copyAllowed = !b.changedBefore;
            b.changedBefore = b.changed;
            b.changed = false;
            auto owner = b.owner.lock();
            const IRect area = owner ? shownPixels(*owner, s, view) : IRect{};
            const Rect bounds = owner ? owner->boundsInWindow() : Rect{};
            if (area != b.area || bounds != b.windowBounds || s != b.scale)
                b.valid = false;
            b.area = area;
            if (chosen || !plain || area.isEmpty() || !pixelRegion.intersects(area) || !backdropUsable(b, *this))
                continue;
            if (b.valid) {
                chosen = &b;
            } else if (copyAllowed && pixelRegion.contains(area)) {
                chosen = &b;
                paintAnew = true;
                b.windowBounds = bounds;
                b.scale = s;
            }
        }
    }
    if (!chosen) {
        paintRegion(root_, s, canvas, pixelRegion);
        return;
    }
    // What lies outside the backdrop is painted as always; inside, the picture (painted anew
    // first when due) is copied in, and only the owner and what comes after it are painted.
    Region outside(pixelRegion);
    if (outside.op(chosen->area, Region::Op::Difference))
        paintRegion(root_, s, canvas, outside);
    Region inside(pixelRegion);
    inside.op(chosen->area, Region::Op::Intersect);
    if (paintAnew) {
        const ISize view = pixelSizeRounded();
        if (!chosen->pixels || chosen->pixels->width() != view.width || chosen->pixels->height() != view.height)
            chosen->pixels = Surface::make(view.width, view.height);
        if (!chosen->pixels) {
            paintRegion(root_, s, canvas, inside);
            return;
        }
        paintRegion(root_, s, chosen->pixels->canvas(), inside, chosen->key, BackdropPass::underOnly);
        chosen->valid = true;
        ++state->copies;
    } else {
        ++state->restores;
    }
    paintRegion(root_, s, canvas, inside, chosen->key, BackdropPass::overOnly, chosen->pixels.get());
}

bool UI::traverse(const std::shared_ptr<UIComponent>& c, Traverser& t, bool reverse, float originX, float originY)
{
    Rect rect = Rect::makeWH(c->size_.width, c->size_.height);
    if (c->hasLiveParent())
        rect = rect.offset(originX + c->position_.x, originY + c->position_.y);
    if (!t.enter(c, rect))
        return false;
    return walkEntered(c, t, reverse, rect);
}

bool UI::walkEntered(const std::shared_ptr<UIComponent>& c, Traverser& t, bool reverse, const Rect& rect)
{
    if (t.visit(c, rect))
        return true;
    if (c->children_.empty())
        return t.leave(c, rect);
    if (t.leavesTreeAlone()) {
        // A long list of rows is mostly rejected by enter: no reference count is touched
        // for those. By index and checked, so a list changed against the promise still
        // cannot be read past its end.
        const size_t n = c->children_.size();
        for (size_t k = 0; k < n && n == c->children_.size(); ++k) {
            const std::shared_ptr<UIComponent>& entry = c->children_[reverse ? n - 1 - k : k];
            const Rect childRect = Rect::makeWH(entry->size_.width, entry->size_.height)
                                       .offset(rect.left + entry->position_.x, rect.top + entry->position_.y);
            if (!t.enter(entry, childRect))
                continue;
            const std::shared_ptr<UIComponent> child = entry;
            if (walkEntered(child, t, reverse, childRect))
                return true;
        }
    } else {
        // A copy: handlers may change the tree during the walk. Kept inline for the usual
        // number of children, so hit tests and repaints do not allocate.
        const boost::container::small_vector<std::shared_ptr<UIComponent>, 16> children(c->children_.begin(),
                                                                                        c->children_.end());
        if (reverse) {
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (traverse(*it, t, reverse, rect.left, rect.top))
                    return true;
        } else {
            for (const auto& child : children)
                if (traverse(child, t, reverse, rect.left, rect.top))
                    return true;
        }
    }
    return t.leave(c, rect);
}

// ---- window ----

void UI::setWindow(const std::shared_ptr<UIWindow>& newWindow)
{
    auto old = window_.lock();
    if (old && old == newWindow)
        return;
    if (cursorLocked_ && old)
        old->showCursor();
    window_ = newWindow;
    onWindowChanged.emit(*this, newWindow, -1);
}

// ---- backdrops ----

void setKeepsBackdrop(UIComponent& owner, bool on)
{
    std::erase_if(backdropOwners, [&](const BackdropOwner& o) { return o.key == &owner || o.owner.expired(); });
    for (auto& state : backdropStates)
        std::erase_if(state.entries, [&](const Backdrop& b) { return b.key == &owner; });
    if (on)
        backdropOwners.push_back({&owner, owner.tracker()});
    if (auto ui = owner.ui())
        dropBackdrops(*ui);
}

void setCoversBackdrop(UIComponent& owner, bool on)
{
    std::erase_if(coveringOwners, [&](const BackdropOwner& o) { return o.key == &owner || o.owner.expired(); });
    if (on)
        coveringOwners.push_back({&owner, owner.tracker()});
}

bool coversBackdrop(const UIComponent& owner)
{
    return std::any_of(coveringOwners.begin(), coveringOwners.end(),
                       [&](const BackdropOwner& o) { return o.key == &owner && !o.owner.expired(); });
}

bool keepsBackdrop(const UIComponent& owner)
{
    return std::any_of(backdropOwners.begin(), backdropOwners.end(),
                       [&](const BackdropOwner& o) { return o.key == &owner && !o.owner.expired(); });
}

void dropBackdrops(UI& ui)
{
    if (BackdropState* state = backdropStateOf(ui))
        for (auto& b : state->entries) {
            b.changed = true;
            b.valid = false;
        }
}

int64_t backdropRestores(const UI& ui)
{
    const BackdropState* state = backdropStateOf(ui);
    return state ? state->restores : 0;
}

int64_t backdropCopies(const UI& ui)
{
    const BackdropState* state = backdropStateOf(ui);
    return state ? state->copies : 0;
}

void invalidateRectFrom(UI& ui, const Rect& uiRect, const UIComponent& from)
{
    if (!backdropStates.empty()) {
        const float s = ui.pixelScale();
        markBackdrops(ui, {truncatedPixel(uiRect.left * s), truncatedPixel(uiRect.top * s), ceiledPixel(uiRect.right * s),
                           ceiledPixel(uiRect.bottom * s)},
                      &from);
    }
    FlagScope marked(markedByComponent);
    ui.invalidateRect(uiRect);
}

} // namespace corvid
