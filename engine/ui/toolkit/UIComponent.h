#pragma once

#include "engine/gfx/Font.h"
#include "engine/gfx/Geometry.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace corvid {

class Canvas;
class DashEffect;
class Image;
class Surface;
class UI;

// Space around or inside a component, in UI units.
struct Insets
{
    float top = 0;
    float right = 0;
    float bottom = 0;
    float left = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

// The base of every element of an editor: one retained tree per window, owned from the
// top (a parent holds its children; a child knows its parent and its UI weakly).
//
// Setters only record: a changed property becomes a key in the component's DirtyFlags
// and a request for a validation pass; the UI's pass then calls commitProperties once
// per component, parents first, and lays out children when "layout" is dirty. Sizes and
// positions are UI units; a unit is uiScale × backingScale pixels.
//
// Components are owned through std::shared_ptr. They may also be made outside one (on
// the stack, or inside a constructor before an owner exists): tracker() then hands out
// a non-owning reference whose weak copies expire when the destructor runs, so
// constructors can connect tracked signals. Main thread only; handlers of the signals
// may change the tree, and may remove (and so destroy) the component that emits.
class UIComponent : public std::enable_shared_from_this<UIComponent>
{
public:
    enum Visibility : int32_t {
        Visible = 0, // painted, hit-testable, laid out
        Hidden = 1,  // neither painted nor hit, but takes its space
        Gone = 2,    // neither painted nor hit, and skipped by layout
    };
    enum Alignment : int32_t { Start = 0, Center = 1, End = 2, Stretch = 3 };

    UIComponent();
    virtual ~UIComponent();
    UIComponent(const UIComponent&) = delete;
    UIComponent& operator=(const UIComponent&) = delete;

    // A reference to this component: an owning one when an owner exists, else the
    // non-owning self reference. Use it to track connections and to hand the component on.
    std::shared_ptr<UIComponent> tracker() const;

    // ---- tree ----

    // Appends a child that has no parent (detach it first with removeFromParent).
    void addChild(const std::shared_ptr<UIComponent>& child);
    // index from 0 to the number of children.
    void insertChild(int index, const std::shared_ptr<UIComponent>& child);
    // Pass a reference of your own (not an element of children()): it keeps the child
    // alive through the call.
    void removeChild(const std::shared_ptr<UIComponent>& child);
    void removeAllChildren();
    void removeFromParent();
    // Moves a child to the smaller of index and the number of other children.
    void moveChild(const std::shared_ptr<UIComponent>& child, int index);
    // Last child of its parent: painted on top, hit first.
    void bringToFront();
    int indexOfChild(const UIComponent* child) const;
    int indexOfChild(const std::shared_ptr<UIComponent>& child) const { return indexOfChild(child.get()); }
    int indexInParent() const;
    bool isDescendantOf(const UIComponent* ancestor, bool inclusive) const;
    bool isDescendantOf(const std::shared_ptr<UIComponent>& ancestor, bool inclusive) const
    {
        return isDescendantOf(ancestor.get(), inclusive);
    }
    bool isAncestorOf(const UIComponent* other, bool inclusive) const;
    bool isAncestorOf(const std::shared_ptr<UIComponent>& other, bool inclusive) const
    {
        return isAncestorOf(other.get(), inclusive);
    }
    std::shared_ptr<UIComponent> parent() const;
    std::shared_ptr<UI> ui() const { return ui_.lock(); }
    const std::vector<std::shared_ptr<UIComponent>>& children() const { return children_; }

    // ---- visibility and flags ----

    void setVisibility(Visibility visibility);
    // Visible, else Gone when collapse, else Hidden.
    void setVisible(bool visible, bool collapse = false);
    Visibility visibility() const { return visibility_; }
    bool isVisible() const { return visibility_ == Visible; }
    bool takesSpace() const { return visibility_ != Gone; }
    // Visible, and so is every live ancestor (attachment does not enter).
    bool isShowing() const;

    void setMouseEnabled(bool on) { mouseEnabled_ = on; }
    bool isMouseEnabled() const { return mouseEnabled_; }
    void setMouseChildren(bool on) { mouseChildren_ = on; }
    bool mouseChildren() const { return mouseChildren_; }
    void setClipChildren(bool on) { clipChildren_ = on; }
    bool clipChildren() const { return clipChildren_; }
    void setFocusable(bool on) { focusable_ = on; }
    bool isFocusable() const { return focusable_; }
    void setKeepsFocusOnClick(bool on) { keepsFocusOnClick_ = on; }
    bool keepsFocusOnClick() const { return keepsFocusOnClick_; }
    void setTabGroup(bool on) { tabGroup_ = on; }
    bool isTabGroup() const { return tabGroup_; }
    void setMetaModeFiltered(bool on) { metaModeFiltered_ = on; }
    bool isMetaModeFiltered() const { return metaModeFiltered_; }
    // Order key of the Tab walk; -1 keeps the component out of it.
    int32_t tabIndex() const { return tabIndex_; }

    void focus();
    bool hasFocus() const;

    // Free for the component's owner (lane groups, tab numbers); -1 after construction.
    int32_t tag = -1;

    // ---- coordinates ----

    Point position() const { return position_; }
    const SizeF& size() const { return size_; }
    const Matrix& transform() const { return transform_; }
    const Insets& margins() const { return margins_; }
    const Insets& padding() const { return padding_; }
    const SizeF& fixedSize() const { return fixedSize_; }
    const SizeF& minSize() const { return minSize_; }
    const SizeF& maxSize() const { return maxSize_; }
    const SizeF& contentSize() const { return contentSize_; }
    Point centerOffset() const { return centerOffset_; }
    Alignment horizontalAlignment() const { return horizontalAlignment_; }
    Alignment verticalAlignment() const { return verticalAlignment_; }
    // The keys the two alignment setters invalidate.
    const void* horizontalAlignmentKey() const { return &horizontalAlignment_; }
    const void* verticalAlignmentKey() const { return &verticalAlignment_; }
    // (x, y, x + width, y + height) in the parent's coordinates.
    Rect bounds() const;
    // Applied inside the position; repaints the area after the change.
    void setTransform(const Matrix& transform);
    // (0, 0, width, height) in UI coordinates, through the positions and transforms of
    // the ancestors (the root's own are never applied).
    Rect boundsInWindow() const;
    // A local rectangle in UI coordinates, cut to what the ancestors that clip their
    // children let show; empty when nothing of it shows (or, with onlyShowing, when the
    // component is not showing).
    Rect shownRectInWindow(Rect local, bool onlyShowing = false) const;
    // Offsets by the top-left corner of boundsInWindow (scales are not applied).
    Point localToWindow(Point local) const;
    Point windowToLocal(Point window) const;
    Rect hitRect() const;
    void setHitRect(const Rect& r);
    // uiScale × backingScale of the attached UI; 1 when detached.
    float pixelScale() const;

    // ---- invalidation and validation ----

    // Records the key; asks the UI (when attached) for a validation pass.
    void invalidate(const void* key);
    bool hasDirtyFlags() const { return dirtyFlags_.any(); }
    // Whether a validation pass must visit this component or one below it.
    bool needsValidation() const { return dirtyFlags_.any() || descendantDirty_; }
    // Commits the dirty properties and lays out the children when "layout" is dirty.
    void validateProperties();
    // The signal of the watcher of exactly these keys (made when missing), emitted by
    // commitProperties in each validation where any of them was dirty.
    EventSlot<UIComponent&>& onPropertiesChanged(std::vector<const void*> keys);
    EventSlot<UIComponent&>& onPropertyChanged(const void* key) { return onPropertiesChanged({key}); }

    // ---- per-tick updates ----

    // update runs on the UI's next tick (once however often this is called). A detached
    // component keeps the request until it is attached.
    void requestUpdate();
    // Called by the UI's tick: clears the request, then update.
    void runUpdate();
    bool isUpdatePending() const { return updatePending_; }

    // ---- layout ----

    // A negative value is automatic on that axis; it wins over every other size rule.
    void setFixedSize(float width, float height);
    void setFixedWidth(float width) { setFixedSize(width, fixedSize_.height); }
    void setFixedHeight(float height) { setFixedSize(fixedSize_.width, height); }
    void clearFixedWidth() { setFixedSize(-1, fixedSize_.height); }
    void clearFixedHeight() { setFixedSize(fixedSize_.width, -1); }
    void clearFixedSize() { setFixedSize(-1, -1); }
    void setMinSize(float width, float height);
    void setMinWidth(float width) { setMinSize(width, minSize_.height); }
    void setMinHeight(float height) { setMinSize(minSize_.width, height); }
    void setMaxSize(float width, float height);
    void setMaxWidth(float width) { setMaxSize(width, maxSize_.height); }
    void setMaxHeight(float height) { setMaxSize(maxSize_.width, height); }
    void setContentSize(float width, float height);
    void setPadding(float top, float right, float bottom, float left);
    void setPadding(float all) { setPadding(all, all, all, all); }
    void setPaddingTop(float v) { setPadding(v, padding_.right, padding_.bottom, padding_.left); }
    void setPaddingRight(float v) { setPadding(padding_.top, v, padding_.bottom, padding_.left); }
    void setPaddingBottom(float v) { setPadding(padding_.top, padding_.right, v, padding_.left); }
    void setPaddingLeft(float v) { setPadding(padding_.top, padding_.right, padding_.bottom, v); }
    // Stores the margins without marking sides as set.
    void setMargins(const Insets& margins);
    // Each marks its sides as set, which derives the alignment unless it was set explicitly:
    // start side only: Start; end side only: End; both: Stretch.
    void setMarginTop(float v) { setMarginSide(topMarginSet_, {v, margins_.right, margins_.bottom, margins_.left}); }
    void setMarginRight(float v) { setMarginSide(rightMarginSet_, {margins_.top, v, margins_.bottom, margins_.left}); }
    void setMarginBottom(float v)
    {
        setMarginSide(bottomMarginSet_, {margins_.top, margins_.right, v, margins_.left});
    }
    void setMarginLeft(float v) { setMarginSide(leftMarginSet_, {margins_.top, margins_.right, margins_.bottom, v}); }
    void setMarginsVertical(float top, float bottom) { setMarginTop(top); setMarginBottom(bottom); }
    void setMarginsHorizontal(float left, float right) { setMarginLeft(left); setMarginRight(right); }
    void setMarginsLeftTop(float left, float top) { setMarginLeft(left); setMarginTop(top); }
    void setMarginsLeftBottom(float left, float bottom) { setMarginLeft(left); setMarginBottom(bottom); }
    void setMarginsRightTop(float right, float top) { setMarginRight(right); setMarginTop(top); }
    void setMarginsRightBottom(float right, float bottom) { setMarginRight(right); setMarginBottom(bottom); }
    void setMargins(float all) { setMargins(all, all, all, all); }
    void setMargins(float top, float right, float bottom, float left);
    // Explicit alignments win for good over the ones derived from margins.
    void setHorizontalAlignment(Alignment alignment);
    void setVerticalAlignment(Alignment alignment);
    // Subtracted from a centred position.
    void setCenterOffset(float x, float y);
    // Layout keeps children inside the component.
    void setClampChildren(bool on);
    bool clampChildren() const { return clampChildren_; }

    // The size the component takes for an available size (as current as the last layout).
    SizeF computeSize(float availableWidth, float availableHeight) const;
    // computeSize(0, 0); unless raw, stretched axes answer the current size.
    SizeF preferredSize(bool raw) const;
    // Takes computeSize of the request as the size (never negative or non-finite).
    void applySize(float width, float height);
    void setPosition(float x, float y);
    // Places a child inside the box with these edges (this component's coordinates).
    void layoutChild(const std::shared_ptr<UIComponent>& child, float left, float top, float right, float bottom);

    // ---- virtual operations ----

    // Draws the content in local coordinates; the base emits onPaint.
    virtual void paint(Canvas& canvas);
    // Runs on a tick after requestUpdate; the base emits onUpdate.
    virtual void update();
    // Measures and places the children; the base stacks them in one content box.
    virtual void layout();
    // Commits the changed properties. Overrides call the base first, then test their keys.
    virtual void commitProperties(const DirtyFlags& flags);

    // ---- painting ----

    // Draws the frame and content (the canvas is at the component's origin, transform
    // and clip applied); scale is the UI's pixel scale. The base paints through the
    // cache when cacheRendering is on.
    virtual void render(Canvas& canvas, float scale);
    // Shadow, background, paint, border.
    void paintFrame(Canvas& canvas);
    // Reports the painted area (grown by renderOutset) to the UI; without force only
    // while showing.
    void repaint(bool force = false);
    // The content changed: the cache is redrawn, the area repainted.
    void redraw();
    // As redraw, for a change whose pixels all lie in the local rectangle: only that part of
    // the painted area is repainted.
    void redrawPart(const Rect& local);
    // As repaint, for the local rectangle of the painted area alone; all of it where a transform
    // on the way up would make the rectangle's place in the window inexact.
    void repaintPart(const Rect& local);
    // The bound parameter's value changed: redraws; a control that knows which of its pixels
    // the value moves repaints only those.
    virtual void redrawValue() { redraw(); }
    void setBackgroundColor(uint32_t argb);
    void setBorderColor(uint32_t argb);
    void setBorderWidth(float width);
    // Upper-left, upper-right, lower-right, lower-left.
    void setCornerRadii(float upperLeft, float upperRight, float lowerRight, float lowerLeft);
    void setCornerRadius(float radius) { setCornerRadii(radius, radius, radius, radius); }
    // Offset of a flat drop shadow; 0 or less draws none.
    void setShadowSize(float size);
    // Units painted outside the rectangle.
    void setRenderMargin(int32_t units);
    // A dash pattern of the border; shows at the next redrawing of the frame.
    void setBorderPathEffect(std::shared_ptr<const DashEffect> effect) { borderPathEffect_ = std::move(effect); }
    void setCacheRendering(bool on);
    // The component and its subtree are drawn through a layer with this paint.
    void setLayerPaint(const Paint& paint);
    // As setLayerPaint, for a layer whose content is transparent outside the local rectangle:
    // only that part of the painted area is repainted.
    void setLayerPaint(const Paint& paint, const Rect& content);
    void clearLayerPaint();
    const Paint& layerPaint() const { return layerPaint_; }
    bool hasLayerPaint() const { return hasLayerPaint_; }
    uint32_t backgroundColor() const { return backgroundColor_; }
    uint32_t borderColor() const { return borderColor_; }
    float borderWidth() const { return borderWidth_; }
    const std::array<float, 4>& cornerRadii() const { return cornerRadii_; }
    float shadowSize() const { return shadowSize_; }
    int32_t renderMargin() const { return renderMargin_; }
    bool cacheRendering() const { return cacheRendering_; }
    bool isCacheDirty() const { return cacheDirty_; }
    const std::shared_ptr<Surface>& cacheSurface() const { return cacheSurface_; }
    // How far the painting may reach beyond the rectangle on every side.
    int32_t renderOutset() const;
    // The local rectangle the component and its whole subtree can paint.
    Rect visualBounds() const;

    // ---- signals ----

    // Taking the slot marks this component watched, so moves are told only along the
    // paths to watched components.
    EventSlot<UIComponent&>& onMoved()
    {
        watchMoves();
        return onMoved_;
    }
    EventSlot<UIComponent&>& onResized() { return onResized_; }
    EventSlot<UIComponent&>& onVisibilityChanged() { return onVisibilityChanged_; }
    EventSlot<UIComponent&, std::shared_ptr<UI>>& onAttached() { return onAttached_; }
    EventSlot<UIComponent&, std::shared_ptr<UI>>& onDetaching() { return onDetaching_; }
    EventSlot<UIComponent&, std::shared_ptr<UI>>& onDetached() { return onDetached_; }
    // The parent, the child's former index and the child.
    EventSlot<UIComponent&, int, std::shared_ptr<UIComponent>>& onChildRemoved() { return onChildRemoved_; }
    EventSlot<UIComponent&, Canvas&>& onPaint() { return onPaint_; }
    EventSlot<UIComponent&>& onUpdate() { return onUpdate_; }
    EventSlot<UIComponent&>& onStylesChanged() { return onStylesChanged_; }
    // type: MouseEvent::Type, KeyEvent::Type, FocusEvent::Type; phase: EventPhase.
    EventSlot<MouseEvent&>& mouseEventSlot(int type, int phase);
    EventSlot<KeyEvent&>& keyEventSlot(int type, int phase);
    EventSlot<FocusEvent&>& focusEventSlot(int type, int phase);
    // The slot of a typed event class (made empty on first use).
    template <typename E>
    EventSlot<E&>& eventSlot();

    // Sends a typed event from this component up through its ancestors (nothing when
    // detached).
    template <typename E>
    void sendEvent(E& event);

    // ---- styles ----

    StyleCollection& styles() { return styles_; }
    const StyleCollection& styles() const { return styles_; }
    // The effective value, or the key's default when the component has no entry.
    template <StyleKey Key>
    typename Key::Value getStyle() const
    {
        if (auto* value = styles_.find<Key>())
            return value->value();
        return Key::defaultValue();
    }
    // Makes the value local; a change invalidates the key and the styles.
    template <StyleKey Key>
    void setStyle(const typename Key::Value& value)
    {
        if (styles_.set<Key>(value)) {
            invalidate(&typeid(Key));
            invalidate(&styles_);
        }
    }
    // Merges a sheet in as local values.
    void setStyles(const StyleCollection& sheet);
    // The inherited value of the key becomes effective again.
    void clearStyle(const std::type_info& key);
    template <StyleKey Key>
    void clearStyle()
    {
        clearStyle(typeid(Key));
    }
    // ---- text ----

    // Anti-aliased, in styles::TextColor; rebuilt after a text key changed.
    Paint textPaint() const;
    // The typeface of styles::TextTypeFace with styles::TextWeight (0 light, 2 bold, else
    // normal) and styles::TextItalic, at styles::TextSize UI units; rebuilt after a text
    // key changed.
    Font font() const;
    // Advance width of the text in UI units; bounds (when given) receives its ink box
    // relative to the origin on the baseline. Measured at the pixel size it is drawn at,
    // so the widths match what is drawn at this scale.
    float measureText(const Font& font, const wchar_t* text, size_t length, Rect* bounds = nullptr) const;
    float measureText(const Font& font, const std::wstring& text, Rect* bounds = nullptr) const
    {
        return measureText(font, text.data(), text.size(), bounds);
    }

    // Whether any style of the component changed in this pass.
    bool stylesDirty(const DirtyFlags& flags) const { return flags.contains(&styles_); }
    // Pushes the component's values to its children (and on, where they change).
    void propagateStyles();

protected:
    // The setter of a property: stores a different value, invalidates the member's key
    // and (when the look may change) redraws; false when the value was the same.
    template <typename T>
    bool setProperty(T& member, const T& value, bool redraws = true)
    {
        if (member == value)
            return false;
        member = value;
        invalidate(&member);
        if (redraws)
            redraw();
        return true;
    }

    void setTabIndex(int32_t index) { tabIndex_ = index; }
    void updateAlignmentFromMargins();

    // The cache's pixels and where they were drawn: a component that shows one of a few
    // contents again can keep their pictures and put one back instead of drawing it anew.
    struct CachePicture
    {
        std::shared_ptr<Surface> surface;
        float scale = 0;
        Point fraction{-1, -1};
    };
    // Moves the cache's pixels out when they show the current look; else an empty picture
    // and the cache stays.
    CachePicture takeCachePicture();
    // Makes a picture taken earlier the cache, as drawn: only while nothing but what it
    // shows changed since (one of another scale or size is drawn again at the next render).
    void restoreCachePicture(CachePicture picture);
    // Counts redraw calls: a kept picture is good only while every redraw since was for
    // the content it shows.
    uint64_t redrawCount() const { return redrawCount_; }
    // The text paint and font must be rebuilt from the text style keys.
    mutable bool textPaintDirty_ = true;
    mutable bool fontDirty_ = true;

private:
    friend class UI;
    friend class UIRoot;

    struct PropertyWatcher
    {
        std::vector<const void*> keys;
        std::unique_ptr<EventSlot<UIComponent&>> signal;
    };
    struct TypedSlot
    {
        virtual ~TypedSlot() = default;
    };
    template <typename E>
    struct TypedSlotOf final : TypedSlot
    {
        EventSlot<E&> slot;
    };

    void setParent(const std::shared_ptr<UIComponent>& parent);
    void setUI(const std::shared_ptr<UI>& ui);
    void notifyDetaching();
    void notifyVisibilityChanged();
    void notifyMoved();
    void invalidateParentLayout();
    // Marks a side as set, derives the alignments, then stores the margins.
    void setMarginSide(bool& sideSet, const Insets& margins);
    bool hasLiveParent() const { return !parent_.expired(); }
    void paintThroughCache(Canvas& canvas, float scale);
    std::shared_ptr<UI> liveUI() const { return ui_.lock(); }

    // Declared first: weak copies of it stay lockable until the destructor runs.
    std::shared_ptr<UIComponent> self_;

    std::weak_ptr<UI> ui_;
    bool clipChildren_ = false;
    Point position_;
    SizeF size_;
    SizeF fixedSize_{-1, -1};
    SizeF minSize_{0, 0};
    SizeF maxSize_{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    SizeF contentSize_;
    Insets margins_;
    Insets padding_;
    Rect hitRect_;
    Point centerOffset_;
    bool hasHitRect_ = false;
    std::vector<std::shared_ptr<UIComponent>> children_;
    Visibility visibility_ = Visible;
    bool mouseEnabled_ = true;
    bool mouseChildren_ = true;
    bool cacheRendering_ = false;
    bool cacheDirty_ = true;
    float cacheScale_ = 0;
    Point cacheFraction_{-1, -1};
    uint64_t redrawCount_ = 0;
    bool clampChildren_ = false;
    bool focusable_ = false;
    bool keepsFocusOnClick_ = false;
    uint32_t backgroundColor_ = 0;
    uint32_t borderColor_ = 0;
    float borderWidth_ = 1;
    std::shared_ptr<const DashEffect> borderPathEffect_;
    Alignment horizontalAlignment_ = Start;
    Alignment verticalAlignment_ = Start;
    Matrix transform_;
    std::array<float, 4> cornerRadii_{};
    float shadowSize_ = 0;
    int32_t tabIndex_ = 0;
    bool tabGroup_ = false;
    std::shared_ptr<Surface> cacheSurface_;
    Paint layerPaint_;
    bool hasLayerPaint_ = false;
    int32_t renderMargin_ = 0;
    bool metaModeFiltered_ = true;
    std::vector<PropertyWatcher> propertyWatchers_;
    std::map<const std::type_info*, std::unique_ptr<TypedSlot>, std::less<>> eventHandlers_;
    std::array<EventSlot<MouseEvent&>, MouseEvent::typeCount * 2> mouseSlots_;
    std::array<EventSlot<KeyEvent&>, KeyEvent::typeCount * 2> keySlots_;
    std::array<EventSlot<FocusEvent&>, FocusEvent::typeCount * 2> focusSlots_;
    EventSlot<UIComponent&> onMoved_;
    EventSlot<UIComponent&> onResized_;
    EventSlot<UIComponent&> onVisibilityChanged_;
    EventSlot<UIComponent&, std::shared_ptr<UI>> onAttached_;
    EventSlot<UIComponent&, std::shared_ptr<UI>> onDetaching_;
    EventSlot<UIComponent&, std::shared_ptr<UI>> onDetached_;
    EventSlot<UIComponent&, int, std::shared_ptr<UIComponent>> onChildRemoved_;
    EventSlot<UIComponent&, Canvas&> onPaint_;
    EventSlot<UIComponent&> onUpdate_;
    EventSlot<UIComponent&> onStylesChanged_;
    std::weak_ptr<UIComponent> parent_;
    void watchMoves();
    void markMovesWatchedBelow();
    // Drops the remembered visual bounds here and in each ancestor that still has them.
    void forgetVisualBounds();
    DirtyFlags dirtyFlags_;
    // visualBounds() remembered until this subtree's geometry changes; while unknown here
    // it is unknown in every ancestor too.
    mutable Rect visualBoundsCache_;
    mutable bool visualBoundsKnown_ = false;
    // Someone took onMoved() here / somewhere below; never cleared.
    bool movesWatched_ = false;
    bool movesWatchedBelow_ = false;
    // Some component below may hold dirty keys; set up the chain by invalidate, so a
    // validation pass skips the clean subtrees of a large tree.
    bool descendantDirty_ = false;
    StyleCollection styles_;
    bool leftMarginSet_ = false;
    bool rightMarginSet_ = false;
    bool topMarginSet_ = false;
    bool bottomMarginSet_ = false;
    bool horizontalAlignmentSet_ = false;
    bool verticalAlignmentSet_ = false;
    bool updatePending_ = false;
    mutable Paint textPaint_;
    mutable Font font_;
};

template <typename E>
EventSlot<E&>& UIComponent::eventSlot()
{
    auto& slot = eventHandlers_[&typeid(E)];
    if (!slot)
        slot = std::make_unique<TypedSlotOf<E>>();
    return static_cast<TypedSlotOf<E>&>(*slot).slot;
}

} // namespace corvid
