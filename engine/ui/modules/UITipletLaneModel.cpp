/*
 * Lets a lane view show and edit a list of module instances. Edits go to the MasterTipletList,
 * whose added and removed events are passed on as onItemListChanged, so the view learns of its own
 * edits and of outside changes in the same way. New, moved and duplicated modules all enter the
 * list through insertInstance, which corrects the index and copes with a full lane. Items travel
 * as shared_ptr<void> and are cast back without a check, so callers must pass only items that are
 * TipletInstance objects.
 */
#include "engine/ui/modules/UITipletLaneModel.h"


#include "engine/core/DataStream.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ParameterTree.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Logger.h"
#include "engine/ui/modules/TipletSelector.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace corvid {

namespace {

// Opens an undo group in the host's history while it lives, when the history exists.
class TipletLaneUndoGroup
{
public:
    // Locking the weak reference keeps the handler alive until the destructor, so the object that
    // began the group also ends it. An expired handler turns the whole group into a no-op.
    TipletLaneUndoGroup(EditorModel& model, const std::wstring& name) : handler(model.undoHandler.lock())
    {
        if (handler)
            handler->beginGroup(name);
    }
    ~TipletLaneUndoGroup()
    {
        if (handler)
            handler->endGroup();
    }
    // A copy would end the same group twice.
    TipletLaneUndoGroup(const TipletLaneUndoGroup&) = delete;
    TipletLaneUndoGroup& operator=(const TipletLaneUndoGroup&) = delete;

private:
    std::shared_ptr<UndoGroupHandler> handler;
};

// Blends each 8-bit channel on its own and rounds: from 0x20 to 0x50 at t = 2/3 gives 32 + 32 +
// 0.5, cut to 64 (0x40). Keep t within 0..1, or a channel can spill into its neighbour.
uint32_t mixTipletLaneColors(uint32_t from, uint32_t to, float t)
{
    auto channel = [&](int shift) {
        const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
        return uint32_t(a + (b - a) * t + 0.5f) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

} // namespace

UITipletLaneModel::ItemFactory& UITipletLaneModel::itemFactory()
{
    // Made on first use, so no other static's construction order matters.
    static ItemFactory factory = &UITipletLaneModel::makeDefaultItem;
    return factory;
}

std::shared_ptr<UIComponent> UITipletLaneModel::makeDefaultItem(const std::shared_ptr<TipletInstance>& instance,
                                                                const std::shared_ptr<EditorModel>& editorModel)
{
    return std::make_shared<UITipletProxy>(instance, editorModel);
}

UITipletLaneModel::SelectorFactory& UITipletLaneModel::selectorFactory()
{
    static SelectorFactory factory;
    // The module picker installs itself on first use; install() comes back here, after
    // the flag is down.
    static bool pickerPending = true;
    if (pickerPending) {
        // If this were cleared after the call, the nested call would install again without end.
        // Installing before the reference is returned also means that a factory assigned by the
        // caller is not overwritten later.
        pickerPending = false;
        TipletSelector::install();
    }
    return factory;
}

UITipletLaneModel::UITipletLaneModel(std::shared_ptr<EditorModel> editorModel, std::shared_ptr<MasterTipletList> list,
                                     std::shared_ptr<detail::ParameterImpl<int32_t>> laneEnabled)
    : editorModel_(std::move(editorModel)), list_(std::move(list)), laneEnabled_(std::move(laneEnabled))
{
}

// shared_from_this does not work inside a constructor, so the connections are made here, once
// make_shared has set up ownership. A model constructed directly would pass on no events.
std::shared_ptr<UITipletLaneModel> UITipletLaneModel::make(std::shared_ptr<EditorModel> editorModel,
                                                           std::shared_ptr<MasterTipletList> list,
                                                           std::shared_ptr<detail::ParameterImpl<int32_t>> laneEnabled)
{
    auto model = std::make_shared<UITipletLaneModel>(std::move(editorModel), std::move(list), std::move(laneEnabled));
    model->connectSources();
    return model;
}

void UITipletLaneModel::connectSources()
{
    // The connections are tied to this model through self; the lambdas hold only a bare this.
    std::shared_ptr<UILaneModel> self = shared_from_this();
    if (list_) {
        list_->added.connect(self, [this] { onItemListChanged().emit(*this); });
        list_->removed.connect(self, [this] { onItemListChanged().emit(*this); });
    }
    if (laneEnabled_)
        laneEnabled_->onValueChanged.connect(self, [this] { onItemStateChanged().emit(*this); });
}

bool UITipletLaneModel::isLaneEnabled() const
{
    // A lane without a switch parameter counts as enabled.
    return !laneEnabled_ || laneEnabled_->value != 0;
}

int UITipletLaneModel::getItemCount()
{
    return list_ ? list_->size() : 0;
}

std::shared_ptr<void> UITipletLaneModel::getItem(int index)
{
    if (!list_ || index < 0 || index >= list_->size())
        return {};
    return list_->at(index);
}

// Compares addresses, so a duplicate with equal content is a different item. Returns -1 when
// nothing matches.
int UITipletLaneModel::indexOf(const std::shared_ptr<void>& item) const
{
    if (!list_)
        return -1;
    for (int i = 0; i < list_->size(); ++i)
        if (list_->get(i) == item.get())
            return i;
    return -1;
}

std::shared_ptr<UIComponent> UITipletLaneModel::createSelector(int index, MouseEvent& event)
{
    if (!selectorFactory() || !editorModel_)
        return {};
    // The popup can outlive the model, so the callback locks the weak pointer before it touches
    // this. The index is the one from when the popup opened; if the list has shrunk since,
    // insertInstance clamps it.
    std::weak_ptr<UILaneModel> weak = weak_from_this();
    return selectorFactory()(editorModel_->registry, event.position(), [weak, this, index](int32_t moduleId) {
        if (auto alive = weak.lock())
            addTipletAt(moduleId, index);
    });
}

// An index equal to the size appends, and one beyond it does the same: 9 in a list of 3 becomes 3.
// A full lane is logged, not reported, so a caller that needs to know must compare sizes, as
// duplicateItem does.
void UITipletLaneModel::insertInstance(const std::shared_ptr<TipletInstance>& instance, int index)
{
    try {
        list_->insert(instance, std::clamp(index, 0, list_->size()));
    } catch (const std::length_error&) {
        logWarning(L"A module lane holds " + std::to_wstring(TipletList::maxInstances)
                   + L" modules already; nothing was added");
    }
}

void UITipletLaneModel::addTipletAt(int32_t moduleId, int index)
{
    if (!editorModel_ || !list_ || !editorModel_->registry)
        return;
    // An instance id is used up even if the factory cannot make the module and returns null.
    auto instance = TipletFactory::instance()->createInstance(moduleId, editorModel_->registry->allocateInstanceId(),
                                                             list_->hostContextValue());
    if (!instance)
        return;
    {
        // The inner scope closes the group before the insertion. Loading the preset first means
        // that listeners of the list meet the module with its values in place.
        TipletLaneUndoGroup group(*editorModel_, L"Load default preset");
        instance->loadDefaultPreset();
    }
    insertInstance(instance, index);
}

void UITipletLaneModel::removeTipletAt(int index)
{
    if (!editorModel_ || !list_ || index < 0 || index >= list_->size())
        return;
    // This pointer keeps the instance alive after the list drops it. Its modulations are looked up
    // while it is still listed and removed in the same undo group, so one undo step covers both.
    auto instance = list_->at(index);
    auto modulations = editorModel_->getModulationsToInstance(*instance);
    // Locals are destroyed in reverse order, so the undo group ends before the atomic block does.
    AtomicBlock block(*editorModel_);
    TipletLaneUndoGroup group(*editorModel_, L"");
    list_->remove(instance);
    editorModel_->removeModulations(modulations);
    editorModel_->bumpModulationConfigurationVersion();
}

void UITipletLaneModel::moveItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index)
{
    // A source of another model type casts to null, and the move is dropped with both lists
    // unchanged.
    auto from = std::dynamic_pointer_cast<UITipletLaneModel>(source);
    if (!from || !from->list_ || !list_ || !item || !editorModel_)
        return;
    TipletLaneUndoGroup group(*editorModel_, L"");
    int found = 0;
    for (int i = 0; i < from->getItemCount(); ++i)
        if (from->getItem(i).get() == item.get()) {
            found = i;
            break;
        }
    auto instance = std::static_pointer_cast<TipletInstance>(item);
    // The local pointer keeps the module alive between the two lists. Within one model the view
    // hears of two changes, the removal and the insertion.
    from->list_->remove(instance);
    // Removing an earlier item shifts the rest down by one. In A, B, C, moving A to index 2
    // removes A and inserts at 1, giving B, A, C; moving C to 0 needs no correction.
    insertInstance(instance, from.get() == this && found < index ? index - 1 : index);
}

void UITipletLaneModel::duplicateItem(std::shared_ptr<UILaneModel>, std::shared_ptr<void> item, int index)
{
    if (!list_ || !item || !editorModel_ || !editorModel_->registry)
        return;
    TipletLaneUndoGroup group(*editorModel_, L"");
    auto original = std::static_pointer_cast<TipletInstance>(item);
    const char* bytes = nullptr;
    const int length = original->getState(&bytes);
    // Takes its own copy of the bytes, so nothing below depends on how long the pointer from
    // getState stays valid. A null pointer or a length below 1 gives an empty state.
    const std::string state(bytes ? bytes : "", bytes && length > 0 ? size_t(length) : 0);
    auto copy = TipletFactory::instance()->createInstance(
        original->descriptor().id, editorModel_->registry->allocateInstanceId(), original->hostContextValue());
    if (!copy)
        return;
    try {
        copy->setState(state.data(), int(state.size()), 1);
    } catch (const std::exception&) {
        logWarning(L"A module copy could not take the original's state; it keeps its defaults");
    }
    auto modulations = editorModel_->getModulationsToInstance(*original);
    const int before = list_->size();
    insertInstance(copy, index);
    // An unchanged size means the lane was full. Going on would add modulations aimed at a module
    // that is in no lane.
    if (list_->size() == before)
        return;
    for (const auto& modulation : modulations) {
        // The same parameter index, but in the new instance.
        const ModulationTargetId target{copy->instanceId(), modulation->target.value.index};
        auto added = editorModel_->addModulation(modulation->source.value, target);
        if (!added)
            continue;
        copyParameterValues(*modulation, *added);
        // Set after the copy, because the copied values may include the original's target, which
        // would aim the new modulation at the old module.
        added->target.setRawValue(target, ParameterSource::user);
    }
}

std::shared_ptr<UIComponent> UITipletLaneModel::createAddIcon(bool between)
{
    auto icon = std::make_shared<AddTipletIcon>();
    icon->setCacheRendering(true);
    // The sketch in AddTipletIcon::paint has a header part that ends at y = 18 and fits into 23
    // units; its knobs reach y = 77 and need the taller icon.
    icon->setFixedHeight(between ? 23 : 87);
    icon->setHorizontalAlignment(UIComponent::Stretch);
    return icon;
}

std::shared_ptr<UIComponent> UITipletLaneModel::createItemComponent(std::shared_ptr<void> item, bool dragging)
{
    if (!itemFactory() || !item)
        return {};
    auto instance = std::static_pointer_cast<TipletInstance>(item);
    auto component = itemFactory()(instance, editorModel_);
    if (!component)
        return {};
    component->setMarginBottom(4);
    component->setVerticalAlignment(UIComponent::Start);
    auto* laneItem = dynamic_cast<TipletLaneItem*>(component.get());
    // A component that is not a TipletLaneItem is still shown, but without the active state and
    // the drag and remove requests.
    if (!laneItem)
        return component;
    // The floating copy looks active even when it comes from a disabled lane.
    const bool active = dragging || isLaneEnabled();
    if (laneItem->isActive() != active)
        laneItem->setActive(active);
    if (dragging)
        component->setShadowSize(6);
    std::shared_ptr<UILaneModel> self = shared_from_this();
    // The component's own event stores this lambda, so a strong pointer in it would keep the
    // component alive for good.
    std::weak_ptr<UIComponent> weakComponent = component;
    laneItem->laneDragRequested().connect(self, [this, weakComponent] {
        auto proxy = weakComponent.lock();
        auto attached = proxy ? proxy->ui() : nullptr;
        auto* lane = dynamic_cast<TipletLaneItem*>(proxy.get());
        if (!attached || !lane)
            return;
        const ModifierStates& modifiers = attached->modifiers();
        const bool keys[3] = {modifiers[0], modifiers[1], modifiers[2]};
        const Point at = attached->mousePosition();
        MouseEvent press(MouseEvent::Down, 0, 0, keys, nullptr, false, at.x, at.y, 0, 0);
        onItemDragRequested().emit(lane->laneInstance(), press);
    });
    // Held weakly, so that a component does not prolong its module's life. The index is looked up
    // at the time of the request, since the list may have changed since the component was made.
    std::weak_ptr<void> weakItem = item;
    laneItem->laneRemoveRequested().connect(self, [this, weakItem] {
        const int index = indexOf(weakItem.lock());
        if (index >= 0)
            removeTipletAt(index);
    });
    return component;
}

// Carries a changed lane switch over to an existing component, and calls setActive only when the
// state differs.
void UITipletLaneModel::updateItemComponent(std::shared_ptr<UIComponent> component)
{
    if (auto* laneItem = dynamic_cast<TipletLaneItem*>(component.get()))
        if (laneItem->isActive() != isLaneEnabled())
            laneItem->setActive(isLaneEnabled());
}

const wchar_t* UITipletLaneModel::itemTypeName()
{
    return L"tiplet";
}

Insets UITipletLaneModel::addIconMargins()
{
    return {0, 0, 4, 0};
}

AddTipletIcon::AddTipletIcon() : dash_(DashEffect::make({7.92f, 3.96f}, 2.5f)) {}

void AddTipletIcon::paint(Canvas& canvas)
{
    const float w = size().width, h = size().height;
    const uint32_t main = getStyle<styles::MainBackgroundColor>();
    const uint32_t panel = getStyle<styles::PanelBackgroundColor>();
    paintLaneDashedTile(canvas, Rect{1, 1, w - 1, h - 1}, *this, dash_);

    Paint m(main);
    m.setAntiAlias(true);
    Paint c(mixTipletLaneColors(main, panel, 2.0f / 3.0f));
    c.setAntiAlias(true);
    canvas.drawRoundRect(Rect{5, 5, 18, 18}, 2, 2, m);
    canvas.drawRect(Rect{23, 7, 89, 16}, c);
    // Three columns laid out for a 157-unit frame: they start at x = 12, 59 and 106, and the last
    // ends at 145, which leaves 12 units on both sides.
    for (float dx : {0.0f, 47.0f, 94.0f}) {
        canvas.drawRect(Rect{12 + dx, 33, 51 + dx, 42}, c);
        canvas.drawArc(Rect{18 + dx, 50, 45 + dx, 77}, 135, 270, true, m);
        // Shares its centre with the wedge and has to come after it: radius 8.5 over 13.5 leaves a
        // 5-unit ring, open where the 270-degree sweep stops.
        canvas.drawOval(Rect{23 + dx, 55, 40 + dx, 72}, c);
    }
}

} // namespace corvid
