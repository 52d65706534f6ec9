#include "engine/ui/widgets/DocTagLabel.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid {

DocTagLabel::DocTagLabel()
{
    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { follow(ui); });
    onDetached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui)
            ui->onHoverChanged.disconnect(hoverToken_);
    });
}

DocTagLabel::~DocTagLabel() = default;

std::wstring DocTagLabel::helpTextOf(const UIComponent* hovered)
{
    for (const UIComponent* c = hovered; c;) {
        std::wstring text = c->getStyle<styles::DocTag>();
        if (!text.empty())
            return text;
        auto parent = c->parent();
        c = parent.get();
    }
    return {};
}

void DocTagLabel::follow(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onHoverChanged.connect(hoverToken_, [this](UIComponent* hovered) { showHelpOf(hovered); });
    showHelpOf(ui->hovered().get());
}

void DocTagLabel::showHelpOf(UIComponent* hovered)
{
    std::wstring text = helpTextOf(hovered);
    if (text == shown_)
        return;
    shown_ = text;
    setText(text);
}

} // namespace corvid
