#pragma once

#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

// The editor every product's editor class derives from: it puts the product's panel into
// the editor's window root. Main thread only.
class TipletEditor : public Editor
{
public:
    TipletEditor(std::shared_ptr<Controller> controller, int32_t hostKind) : Editor(std::move(controller), hostKind)
    {
    }

    // Called once by the product editor's constructor, right after it made its panel. A panel
    // is a UIComponent with `onResizeRequested()` (EventSlot<float, float>&),
    // `onRefreshRequested()` (EventSlot<>&) and `windowSizeHandler()` (empty when hosted);
    // a module panel's `onHeaderPressed()` and `onRemoveRequested()` are passed on too.
    template <typename Panel>
    void setupTipletUi(const std::shared_ptr<Panel>& panel)
    {
        // The editor outlives its panel, so the closures hold it by plain pointer; the
        // connections live as long as the panel's slots.
        TipletEditor* self = this;
        panel->onResizeRequested().connect([self](float width, float height) { self->requestResize(width, height); });
        panel->onResizeRequested().flushPending();
        panel->onRefreshRequested().connect([self] { self->requestRefresh(); });
        panel->onRefreshRequested().flushPending();
        // A module panel's header press and remove request become the editor's.
        if constexpr (requires(Panel& p) { p.onHeaderPressed(); })
        {
            panel->onHeaderPressed().connect([self](float x, float y) { self->headerPressed(x, y); });
            panel->onHeaderPressed().flushPending();
        }
        if constexpr (requires(Panel& p) { p.onRemoveRequested(); })
        {
            panel->onRemoveRequested().connect([self] { self->requestRemove(); });
            panel->onRemoveRequested().flushPending();
        }
        const auto& root = ui->root();
        root->setFixedSize(panel->size().width, -1.0f);
        root->setStyles(defaultStyleSheet());
        root->addChild(panel);
        setWindowSizeHandler(panel->windowSizeHandler());
    }
};

} // namespace corvid
