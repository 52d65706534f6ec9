/*
 * Lays out a host's small panel: a header icon, the preset bar, knobs for the macros in use and,
 * when there is a proxy, an input selector. The constructor builds the fixed parts once and
 * connects the model's and editor's signals. Signals about macros only mark macroKnobs_ as dirty;
 * commitProperties() then has rebuildMacros() make the knobs afresh. A click on the preset bar's
 * edit button opens the large view in its own window, and a refresh request from the editor closes
 * it, both through largeViewHost_. The editor may go away first, so it is reached through an
 * EditorLink.
 */
#include "products/modular/ui/CompactHostPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/platform/Colour.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/ui/ModulationTabs.h"

#include <utility>

namespace corvid::modular {

// Pairs the plain pointer with the editor's lifetime handle, so get() can tell that the editor is
// gone without touching it.
EditorLink::EditorLink(Editor& editor) : editor_(&editor), life_(editor.lifetime()) {}

// Ask again at each use: the returned pointer does not keep the editor alive and should not be
// stored.
Editor* EditorLink::get() const { return life_.expired() ? nullptr : editor_; }

// UITiplet, being the base, is built before the members and so gets its copy of controller before
// std::move empties it. The macros come as a span, which keeps nothing alive: the array behind it
// must outlive the panel, whereas the proxy is held by a shared pointer.
CompactHostPanel::CompactHostPanel(EditorLink editor, std::shared_ptr<Controller> controller, HostContext context,
                                   std::span<MacroModulationSourceEditorModel> macros,
                                   std::shared_ptr<hostproxy::HostProxyEditorModel> proxy, CompactPanelLayout layout)
    : UITiplet(controller, context), layout_(std::move(layout)), editor_(editor), controller_(std::move(controller)),
      macros_(macros), proxy_(std::move(proxy))
{
    createHeader(L"", L"");
    // The settings panel is reached through the preset bar.
    showSettingsButton = false;
    invalidate(&showSettingsButton);
    buildIcon();

    contentColumn_ = std::make_shared<VListContainer>();
    contentColumn_->setPaddingTop(4);
    contentColumn_->setPaddingBottom(6);
    contentColumn_->setHorizontalAlignment(Stretch);
    contentColumn_->setSpacing(5);
    contentArea->addChild(contentColumn_);

    innerColumn_ = std::make_shared<VListContainer>();
    innerColumn_->setMarginLeft(5);
    innerColumn_->setMarginRight(5);
    innerColumn_->setHorizontalAlignment(Stretch);
    innerColumn_->setPaddingBottom(layout_.innerBottomPadding);
    innerColumn_->setSpacing(layout_.innerSpacing);
    innerColumn_->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    contentColumn_->addChild(innerColumn_);

    // The cast gives null when the settings panel is of another type, and the preset bar is then
    // built with that null.
    presetBar_ = std::make_shared<SmallPresetArea>(controller_,
                                                   std::dynamic_pointer_cast<TipletSettingsPanel>(settingsPanel()));
    presetBar_->setHorizontalAlignment(Stretch);
    presetBar_->onEditClicked().connect(tracker(), [this] { openLargeView(); });
    innerColumn_->addChild(presetBar_);

    macroContainer_ = std::make_shared<VListContainer>();
    macroContainer_->setHorizontalAlignment(Stretch);
    macroContainer_->setMargins(layout_.macroMargins);
    macroContainer_->setPadding(layout_.macroPadding.top, layout_.macroPadding.right, layout_.macroPadding.bottom,
                                layout_.macroPadding.left);
    macroContainer_->setSpacing(13);
    macroContainer_->setStyles(textStyles::normal);
    innerColumn_->addChild(macroContainer_);

    // Behind no proxy there is no outer host to route an input from.
    if (proxy_) {
        // The pointer handed over shares ownership of the whole proxy while pointing at its
        // externalInput member, so the selector model cannot go away under the control.
        inputSelector_ = addInputSelector(std::shared_ptr<SidechainSelector>(proxy_, &proxy_->externalInput), 0);
        // Taken out of the place addInputSelector() gave it, so that it can stand below
        // innerColumn_ in the content column.
        inputSelector_->removeFromParent();
        inputSelector_->setStyle<styles::DocTag>(std::wstring());
        contentColumn_->addChild(inputSelector_);
    }

    const auto self = tracker();
    const std::shared_ptr<EditorModel>& model = editorModel();
    if (model) {
        model->sidechainInputsChanged.connect(self, [this] { updateInputSelector(); });
        if (GlobalsEditorModel* globals = model->getGlobals())
            globals->modulationConfigurationVersion.onValueChanged.connect(self, [this] { invalidateMacros(); });
    }
    for (MacroModulationSourceEditorModel& macro : macros_)
        macro.source.nameChanged().connect(self, [this] { invalidateMacros(); });
    // editor_ already refers to this editor, so attachEditor() keeps the present token and just
    // connects.
    if (Editor* shown = editor_.get())
        attachEditor(*shown);

    // The signals report later changes alone, so the first state is asked for here: the knobs
    // follow at the next commit, the selector is set at once.
    invalidateMacros();
    updateInputSelector();
}

CompactHostPanel::~CompactHostPanel() = default;

void CompactHostPanel::buildIcon()
{
    iconBox_ = std::make_shared<UIComponent>();
    iconBox_->setVerticalAlignment(Stretch);
    iconBox_->setHorizontalAlignment(Center);
    iconBox_->setFixedWidth(layout_.iconBoxWidth);
    iconBox_->setClipChildren(true);
    auto icon = std::make_shared<VectorDrawing>();
    icon->load(Resource::get(layout_.iconResource)->bytes);
    // A drawing without paths is only logged; the panel goes on with an empty box of the same
    // width.
    if (icon->paths().empty())
        logWarning(L"Compact panel: no icon in '" + layout_.iconResource + L"'");
    icon->setMarginLeft(layout_.iconLeft);
    icon->setMarginTop(2);
    icon->setScale(0.7f);
    icon->setMouseEnabled(false);
    icon->setOverrideColor(true);
    icon->setColor(getStyle<styles::HandleColor>());
    iconBox_->addChild(icon);
    headerRow()->insertChild(0, iconBox_);
}

void CompactHostPanel::attachEditor(Editor& editor)
{
    // Connections to an editor are made with editorToken_. Moving to a different editor that is
    // still alive swaps the token first, so the former one's refresh requests stop closing this
    // panel's large view. An editor already gone needs no such step.
    if (editor_.get() && editor_.get() != &editor)
        editorToken_ = std::make_shared<int>(0);
    editor_ = EditorLink(editor);
    editor.onRefreshRequested.connect(editorToken_, [this] { closeLargeView(); });
}

void CompactHostPanel::addProductRow(const std::shared_ptr<UIComponent>& row)
{
    // Rows go between the preset bar and the macros, in the order of the calls: with the bar at 0
    // the first row lands at 1 and the second at 2, which moves the macro container to 3.
    innerColumn_->insertChild(innerColumn_->indexOfChild(presetBar_) + 1 + productRows_, row);
    ++productRows_;
}

void CompactHostPanel::paint(Canvas& canvas) { paintBackground(canvas, 0); }

void CompactHostPanel::commitProperties(const DirtyFlags& flags)
{
    UITiplet::commitProperties(flags);
    // The address of macroKnobs_ serves as the key for the mark. However often it was marked since
    // the last commit, the knobs are rebuilt once.
    if (flags.contains(&macroKnobs_))
        rebuildMacros();
}

void CompactHostPanel::invalidateMacros() { invalidate(&macroKnobs_); }

void CompactHostPanel::rebuildMacros()
{
    ++macroRebuilds_;
    macroContainer_->removeAllChildren();
    // A macro that is skipped below keeps an empty slot, so no knob from the previous build stays
    // reachable here.
    for (auto& knob : macroKnobs_)
        knob.reset();
    const std::shared_ptr<EditorModel>& model = editorModel();
    int shown = 0;
    std::shared_ptr<HListContainer> row;
    if (model && proxy_) {
        const uint32_t panelBackground = getStyle<styles::ControlBackgroundColor>();
        const uint32_t encoder = blendColors(getStyle<styles::ActiveColor>(), panelBackground, 0.5f);
        // Macro i is paired with the proxy's macro i, so the shorter of the two lists sets the
        // limit.
        for (size_t i = 0; i < macros_.size() && i < proxy_->macros.size(); ++i) {
            MacroModulationSourceEditorModel& macro = macros_[i];
            // A macro needs both a name from the user and at least one modulation it drives; this
            // is why name changes and changes of the modulation configuration both mark the knobs.
            if (macro.persistentName.getName().empty() || model->getModulationsFromSource(ownSourceId(macro.source)).empty())
                continue;
            // Counted by knobs shown, not by macro number: if macros 0, 3 and 4 qualify, 0 and 3
            // share the first row and 4 starts the second.
            if (shown % 2 == 0) {
                row = std::make_shared<HListContainer>();
                row->setHorizontalAlignment(Stretch);
                row->setSpacing(5);
                macroContainer_->addChild(row);
            }
            auto cell = std::make_shared<VListContainer>();
            cell->setHorizontalAlignment(Stretch);
            cell->setStyle<styles::DocTag>(macro.source.getName());
            auto knob = std::make_shared<TipletKnob>();
            knob->setHorizontalAlignment(Center);
            knob->setSizeVariant(2);
            knob->setShowLabel(false);
            knob->setStyle<styles::PanelBackgroundColor>(panelBackground);
            knob->setStyle<styles::EncoderColor>(encoder);
            // The knob's reference keeps the proxy's model alive.
            knob->setParameter(std::shared_ptr<Parameter<float, false>>(proxy_, &proxy_->macros[i].value));
            cell->addChild(knob);
            auto label = std::make_shared<Label>();
            label->setHorizontalAlignment(Stretch);
            label->setTextAlignment(Label::Center);
            label->setWrapMode(Label::Ellipsis);
            label->setText(macro.source.getName());
            cell->addChild(label);
            row->addChild(cell);
            // Stored by macro number, so macro 3 is found in slot 3 even when it is the second
            // knob shown.
            macroKnobs_[i] = knob;
            ++shown;
        }
    }
    // Also reached with no model or no proxy, where nothing is shown and the container is hidden.
    macroContainer_->setVisibility(shown == 0 ? Gone : Visible);
}

void CompactHostPanel::updateInputSelector()
{
    if (!inputSelector_)
        return;
    const std::shared_ptr<EditorModel>& model = editorModel();
    // The selector can be used only while the model lists the external input among its sidechain
    // inputs; without a model it is disabled.
    const bool external = model && model->getSidechainInputs().contains(unsigned(hostproxy::kExternalInputId));
    // Redraws on a real change alone, as the signal may come for inputs that do not matter here.
    if (external != inputSelector_->enabled()) {
        inputSelector_->setEnabled(external);
        inputSelector_->redraw();
    }
}

void CompactHostPanel::openLargeView()
{
    Editor* editor = editor_.get();
    if (!editor || !controller_)
        return;
    auto sizeHandler = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    sizeHandler->setResizeMode(WindowSizeHandler::FreeHeight);
    // A second click while the window is open raises it instead of making another. The weak
    // reference no longer locks once the host is gone, and a host without a window counts as
    // closed.
    if (const auto open = largeViewHost_.lock(); open && open->window()) {
        open->window()->bringToFront();
        return;
    }
    auto view = makeLargeView(sizeHandler);
    if (!view)
        return;
    view->setMargins(0);
    // Just a starting place in this panel's coordinates; the window is centred further down.
    const Point at = windowToLocal({50, 50});
    const auto host = showPopupWindow(tracker(), view, PopupHost::TitledWindow | PopupHost::NonModal,
                                      PopupHost::NoActivation, 0, at.x, at.y);
    // All three parts are needed below. A host that came up incomplete is closed here, and
    // largeViewHost_ stays unset, so the next click tries again.
    if (!host || !host->window() || !host->popupUI()) {
        if (host)
            host->close();
        logWarning(L"Compact panel: the large view's window could not be opened");
        return;
    }
    const std::shared_ptr<UI>& window = host->popupUI();
    const auto& root = window->root();
    root->setFixedSize(layout_.windowWidth, layout_.windowHeight);
    // The least and greatest width are both windowWidth, which leaves only the height to the user,
    // down to windowMinimumHeight, in line with the FreeHeight mode.
    root->setMinSize(layout_.windowWidth, layout_.windowMinimumHeight);
    root->setMaxWidth(layout_.windowWidth);
    auto blocker = std::make_shared<ModalBlocker>();
    blocker->setMargins(0);
    root->addChild(blocker);
    // Has to come before restoreSize(), which needs a window to work on.
    sizeHandler->attach(window);
    const std::shared_ptr<EditorModel>& model = editorModel();
    if (model && model->getDescriptor().name)
        host->window()->setTitle(model->getDescriptor().name);
    sizeHandler->restoreSize();
    // Lays the window out at the restored size before it is centred, so that the centring goes by
    // the final size.
    window->validate();
    host->window()->center();
    host->window()->bringToFront();
    editor->addWindow(window);
    // The view keeps its handler (the window's size and scale follow it while it is open).
    largeViewHost_ = host;
}

void CompactHostPanel::closeLargeView()
{
    // Does nothing when no large view was opened or its host is already gone, so a refresh request
    // may come at any time.
    if (const auto open = largeViewHost_.lock())
        open->close();
}

} // namespace corvid::modular
