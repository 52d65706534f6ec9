/*
 * Shows a help text that follows the mouse. Attaching to a UI connects to its hover and capture
 * signals; each signal refills one of two weak slots through track, and showHelp then picks the
 * text, with the captured slot ahead of the hovered one.
 */
#include "engine/ui/widgets/DocTagLabel.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid {

DocTagLabel::DocTagLabel()
{
    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { follow(ui); });
    onDetached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui) {
            ui->onHoverChanged.disconnect(hoverToken_);
            ui->onCaptureChanged.disconnect(hoverToken_);
        }
    });
}

DocTagLabel::~DocTagLabel() = default;

std::wstring DocTagLabel::helpTextOf(const UIComponent* hovered)
{
    for (const UIComponent* c = hovered; c;) {
        std::wstring text = c->getStyle<styles::DocTag>();
        if (!text.empty())
            return text;
        // The raw pointer outlives this local shared pointer, so the walk relies on the tree
        // staying unchanged meanwhile.
        auto parent = c->parent();
        c = parent.get();
    }
    return {};
}

void DocTagLabel::follow(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onHoverChanged.connect(hoverToken_, [this](UIComponent* hovered) {
        track(hovered_, hoveredStylesToken_, hovered);
    });
    ui->onCaptureChanged.connect(hoverToken_, [this](UIComponent* captured, bool) {
        track(captured_, capturedStylesToken_, captured);
    });
    // The signals report only changes, so the present state is read once here. Capture goes first,
    // so the text of a hovered component does not appear briefly ahead of the captured one's.
    track(captured_, capturedStylesToken_, ui->captured().get());
    track(hovered_, hoveredStylesToken_, ui->hovered().get());
}

void DocTagLabel::track(std::weak_ptr<UIComponent>& slot, const std::shared_ptr<int>& styleToken,
                        UIComponent* component)
{
    // The old connection must go before the slot is refilled, or a component no longer tracked
    // would still trigger showHelp.
    if (auto previous = slot.lock())
        previous->onStylesChanged().disconnect(styleToken);
    slot.reset();
    if (component) {
        slot = component->tracker();
        component->onStylesChanged().connect(styleToken, [this] { showHelp(); });
    }
    showHelp();
}

void DocTagLabel::showHelp()
{
    // A captured control keeps the line, even without a text of its own.
    std::wstring text;
    if (auto captured = captured_.lock())
        text = helpTextOf(captured.get());
    else if (auto hovered = hovered_.lock())
        text = helpTextOf(hovered.get());
    if (text == shown_)
        return;
    shown_ = text;
    setText(text);
}

} // namespace corvid
