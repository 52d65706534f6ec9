/*
 * Shows an overlay during a window's meta modes and turns Escape or a press into the end of a
 * modulation assignment. Attaching connects to the window's mode signals and input slots; the
 * payload, set when a modulation mode begins, decides whether that input ends it. Ending goes
 * through the UI, whose end signal then hides the overlay and drops the payload. The window
 * connections hang on uiToken, so replacing the token cuts them together.
 */
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid {

ModulationMetaModeOverlay::ModulationMetaModeOverlay(std::shared_ptr<void> ownerReference)
    : owner(std::move(ownerReference))
{
    setVisibility(Hidden);
    setMouseEnabled(false);
    setMouseChildren(false);
    setClampChildren(true);
    auto self = tracker();
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> u) { attachingSteps(u); });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> u) { detachingSteps(u); });
}

ModulationMetaModeOverlay::~ModulationMetaModeOverlay() { detachingSteps(armedUI.lock()); }

void ModulationMetaModeOverlay::attachingSteps(const std::shared_ptr<UI>& u)
{
    if (!u)
        return;
    // Has to run before armedUI is set, since it clears armedUI along with the old connections.
    detachingSteps(armedUI.lock());
    armedUI = u;
    u->onMetaModeBegin.connect(uiToken, [this](std::shared_ptr<MetaModePayload> mode) {
        setVisibility(Visible);
        // A mode of another type leaves the payload null: the overlay is still shown, but Escape
        // and presses do nothing here.
        payload = mode && mode->type == &typeid(ModulationMetaModePayload)
                      ? std::static_pointer_cast<ModulationMetaModePayload>(mode->data)
                      : nullptr;
    });
    u->onMetaModeEnd.connect(uiToken, [this] {
        setVisibility(Hidden);
        payload.reset();
    });
    const auto& root = u->root();
    // The root keeps receiving the pointer while the modulation meta mode filters the dispatch.
    root->setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    auto onMouse = [this](MouseEvent& e) {
        if (payload && e.type() != MouseEvent::Move && e.type() != MouseEvent::Wheel)
            endModeThroughUI();
    };
    root->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(uiToken, onMouse);
    root->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(uiToken, onMouse);
    auto onKey = [this](KeyEvent& e) {
        if (payload && e.keyCode() == KeyCodes::Escape)
            endModeThroughUI();
    };
    root->keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(uiToken, onKey);
    // With nothing focused or hovered, keys and presses reach only the window's own slots.
    u->keySlots[KeyEvent::KeyDown].connect(uiToken, onKey);
    // One press can reach this slot and the root's; after the end signal has cleared the payload,
    // the second call does nothing.
    u->mouseSlots[MouseEvent::Down].connect(uiToken, onMouse);
}

void ModulationMetaModeOverlay::detachingSteps(const std::shared_ptr<UI>& u)
{
    // Done even for a null window, where only the style is left alone.
    uiToken = std::make_shared<int>(0);
    armedUI.reset();
    if (u)
        u->root()->clearStyle<styles::MetaModeFilter<ModulationMetaModePayload>>();
}

void ModulationMetaModeOverlay::endModeThroughUI()
{
    if (auto u = armedUI.lock())
        u->endMetaMode();
}

} // namespace corvid
