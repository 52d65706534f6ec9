/*
 * Builds a compact row of browser arrows, a clickable name box and a pencil button, and keeps the
 * shown name in step with the controller. A change of the preset file runs refreshName, which sets
 * the text and ends in refreshEditedMark; a change of the edited state runs refreshEditedMark
 * alone. Clicks take the other way: the name box goes to the settings panel, and the pencil only
 * emits an event. The settings panel may be null, in which case the row still shows the name but a
 * click on it does nothing.
 */
#include "engine/ui/presets/SmallPresetArea.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

SmallPresetArea::SmallPresetArea(const std::shared_ptr<Controller>& controller,
                                 std::shared_ptr<TipletSettingsPanel> settingsPanel)
    : controller_(controller), settingsPanel_(std::move(settingsPanel))
{
    setSpacing(2);
    setPadding(5);
    setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    const uint32_t accent = getStyle<styles::ActiveColor>();
    // Keeps the low 24 bits of the accent and replaces the top byte with 0x20: 0xFF3366CC becomes
    // 0x203366CC.
    const uint32_t tint = (accent & 0x00FFFFFFu) | 0x20000000u;

    browserButtons_ = std::make_shared<SmallBrowserButtons>();
    addChild(browserButtons_);

    auto nameBox = std::make_shared<HListContainer>();
    nameBox->setSpacing(0);
    nameBox->setHorizontalAlignment(Stretch);
    nameBox->setStyles(textStyles::small);
    nameBox->setStyle<styles::TextColor>(accent);
    nameBox->setCornerRadius(4);
    nameBox->setBackgroundColor(tint);
    nameBox->setFixedHeight(20);
    nameBox->setPadding(0, 6, 0, 6);
    nameBox->setMouseEnabled(true);
    // The mark and the label take no mouse input themselves, so a click on either one counts as a
    // click on the box, where nameClickHandler_ is attached.
    nameBox->setMouseChildren(false);
    nameBox->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    nameBox_ = nameBox;
    addChild(nameBox);

    editedMark_ = std::make_shared<Label>();
    editedMark_->setMarkup(false);
    editedMark_->setText(L"*");
    editedMark_->setVerticalAlignment(Center);
    editedMark_->setVisibility(Gone);
    nameBox->addChild(editedMark_);

    nameLabel_ = std::make_shared<Label>();
    // Preset names come from files and banks: shown as they are, never read as markup.
    nameLabel_->setMarkup(false);
    nameLabel_->setHorizontalAlignment(Stretch);
    nameLabel_->setVerticalAlignment(Center);
    nameLabel_->setTextAlignment(Label::Left);
    nameLabel_->setWrapMode(Label::Ellipsis);
    nameBox->addChild(nameLabel_);

    pencilButton_ = std::make_shared<TextButton>();
    pencilButton_->setStyles(textStyles::tiny);
    pencilButton_->setIcon(L"icons/tool_pencil.vec");
    pencilButton_->setStyle<TextButton::IconScale>(1.3f);
    // Its look does not change when hovered or pressed.
    pencilButton_->setStyle<TextButton::BackgroundColor>(tint);
    pencilButton_->setStyle<TextButton::HoveredBackgroundColor>(tint);
    pencilButton_->setStyle<TextButton::ClickedBackgroundColor>(tint);
    pencilButton_->setCornerRadius(4);
    pencilButton_->setFixedSize(20, 20);
    pencilButton_->setPadding(2, 2, 1, 2);
    pencilButton_->setContentAlignment(Center);
    pencilButton_->setStyle<styles::TextColor>(accent);
    addChild(pencilButton_);

    auto self = tracker();
    nameClickHandler_.acceptedButtons = {0};
    nameClickHandler_.attach(nameBox_);
    nameClickHandler_.onClick.connect(self, [this] { onNameBoxClicked(); });
    pencilButton_->clickHandler.onClick.connect(self, [this] { onEditClicked_.emit(*this, -1); });
    controller_->onPresetFileChanged.connect(self, [this] { refreshName(); });
    controller_->onPresetEditedChanged.connect(self, [this] { refreshEditedMark(); });

    // The panel, its browser view and the preset view inside it may each be missing; the arrows
    // are then given no view.
    if (settingsPanel_ && settingsPanel_->browserView())
        if (auto view = settingsPanel_->browserView()->presetBrowserView())
            browserButtons_->setBrowserView(std::move(view));
    // The events above report later changes only, so the first text is set by hand, once the label
    // and the mark exist.
    refreshName();
}

SmallPresetArea::~SmallPresetArea() = default;

// A preset without a name is shown as "Untitled" in italics, one called "Bass" upright as it is.
// Style and text are set only when they differ from what the label has. The mark is refreshed as
// well, since it depends on the file's name and location and not just on the edited state.
void SmallPresetArea::refreshName()
{
    const std::wstring& name = controller_->getCurrentPresetFile().name;
    const bool italic = name.empty();
    const std::wstring shown = italic ? L"Untitled" : name;
    if (nameLabel_->getStyle<styles::TextItalic>() != italic)
        nameLabel_->setStyle<styles::TextItalic>(italic);
    if (nameLabel_->text() != shown)
        nameLabel_->setText(shown);
    refreshEditedMark();
}

// An asterisk needs a current file with both a location and a name, besides the edits. An untitled
// patch therefore never shows one, however much it was changed.
void SmallPresetArea::refreshEditedMark()
{
    const PresetFile& current = controller_->getCurrentPresetFile();
    const bool edited = !current.location.empty() && !current.name.empty() && controller_->isPresetEdited();
    editedMark_->setVisibility(edited ? Visible : Gone);
}

void SmallPresetArea::onNameBoxClicked()
{
    // The panel shows nothing when its browser is open already.
    if (!settingsPanel_)
        return;
    // Without a window there is no pointer to ask, and a default Point is used.
    const Point at = ui() ? ui()->mousePosition() : Point{};
    settingsPanel_->openBrowser(at.x, at.y);
}

} // namespace corvid
