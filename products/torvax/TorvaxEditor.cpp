/*
 * Builds the user interface in two stages: the constructor picks a presentation and sets its
 * colours, and populate() makes the contents once. In the modular host kind a panel is set up at
 * once and only its contents wait; otherwise a hidden trigger component waits in the root. Either
 * the trigger's first validation or a window appearing calls populate(), and whichever comes first
 * wins. For the skinned window, createVstUi() then stacks the parts from back to front, binds them
 * to the model's parameters, and settles the root's size before the stored scale is restored.
 */
#include "products/torvax/TorvaxEditor.h"

#include "engine/control/Controller.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/gfx/Image.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Knob.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxPanel.h"
#include "products/torvax/TorvaxWidgets.h"

#include <algorithm>
#include <functional>

namespace corvid::torvax {

namespace {

constexpr uint32_t windowGreen = 0xff88de87;

// The colours both presentations give the root; the module panel adds the text colour.
StyleCollection torvaxColours(bool withText)
{
    StyleCollection sheet;
    sheet.set<styles::MainBackgroundColor>(0xffc49a78);
    sheet.set<styles::ControlBackgroundColor>(0xff28241c);
    sheet.set<styles::ActiveColor>(windowGreen);
    sheet.set<styles::EncoderColor>(0xff375332);
    sheet.set<styles::ForegroundColor>(windowGreen);
    // The skinned window passes false and takes its text colour from ActiveColor in the
    // constructor instead.
    if (withText)
        sheet.set<styles::TextColor>(windowGreen);
    return sheet;
}

// Builds the window at the root's first validation in a UI: views validate before a host asks
// their size, so the stored scale is applied before the size is announced, as a module
// frame's is. Instances never shown are never validated and pay for nothing more.
class TorvaxFirstValidation : public UIComponent
{
public:
    explicit TorvaxFirstValidation(std::function<void()> fire) : fire_(std::move(fire))
    {
        setMouseEnabled(false);
    }
    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        // Until the component belongs to a UI the callback is kept, so a validation without one
        // does not use it up.
        if (fire_ && ui()) {
            // The callback runs from a local because populate() removes this component from the
            // root and drops the editor's pointer to it, which may destroy it during the call. A
            // moved-from std::function has an unspecified value, hence the explicit null. Nothing
            // after fire() may touch a member.
            auto fire = std::move(fire_);
            fire_ = nullptr;
            fire();
        }
    }

private:
    std::function<void()> fire_;
};

} // namespace

// model_ stays null when there is no controller or its editor model is of another type;
// createVstUi() then stops after the backdrop.
TorvaxEditor::TorvaxEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : TipletEditor(std::move(controller), hostKind),
      model_(std::dynamic_pointer_cast<TorvaxEditorModel>(getController() ? getController()->getEditorModel() : nullptr))
{
    const auto& root = ui->root();
    if (hostKind == UITiplet::hostedKind) {
        panel_ = std::make_shared<TorvaxPanel>(getController());
        setupTipletUi(panel_);
        root->setStyles(torvaxColours(true));
    } else {
        root->setStyles(defaultStyleSheet());
        root->setStyles(torvaxColours(false));
        // Must follow the line above: it reads back the ActiveColor just set, so text gets
        // windowGreen.
        root->setStyle<styles::TextColor>(root->getStyle<styles::ActiveColor>());
        // No picture is decoded here: instances that are only scanned or played never map the
        // image libraries. The size comes with the window, before a host asks it.
        trigger_ = std::make_shared<TorvaxFirstValidation>([this] { populate(); });
        root->addChild(trigger_);
    }
    // For the module panel this is the only call to populate() made here. A null window, as when
    // the view goes away, builds nothing.
    ui->onWindowChanged.connect(root, [this](UI&, const std::shared_ptr<UIWindow>& window) {
        if (window)
            populate();
    });
}

TorvaxEditor::~TorvaxEditor() { model_.reset(); }

void TorvaxEditor::populate()
{
    if (populated_)
        return;
    // Set before anything is built, so a nested call during construction returns at once.
    populated_ = true;
    // The trigger goes first, so it can't fire later and is not among the children createVstUi()
    // measures.
    if (trigger_) {
        ui->root()->removeChild(trigger_);
        trigger_.reset();
    }
    if (panel_)
        panel_->populate();
    else
        createVstUi();
}

void TorvaxEditor::createVstUi()
{
    const auto& root = ui->root();
    // May be null; the root then gets its size from the measuring loop further down.
    const auto background = torvaxArt(L"wtvx/background.png");
    if (background)
        root->setFixedSize(float(background->width()), float(background->height()));

    root->setStyle<styles::TextSize>(15.0f);
    root->setStyle<styles::TextBaseLine>(16.0f);
    root->setStyle<styles::TextCapLine>(5.0f);
    root->setStyle<styles::TextLineHeight>(20.0f);
    root->setStyle<styles::TextWeight>(2);
    // The bundle's bold face: the window's monospaced face is not on every system.
    root->setStyle<styles::TextTypeFace>(std::wstring(L"Sans"));
    root->setStyle<styles::TextColorHover>(0xffb0ffb1);

    auto backdrop = std::make_shared<StaticBitmap>();
    backdrop->setImage(background);
    backdrop->setSampling(Sampling::Nearest);
    root->addChild(backdrop);

    if (!model_)
        return;
    TorvaxEditorModel& model = *model_;
    const auto share = [this](Parameter<float, false>& p) { return shareModelMember(model_, p); };

    auto column = std::make_shared<VListContainer>();
    column->setMarginsLeftTop(224, 86);
    // The negative spacing makes neighbouring sliders overlap by 19 units; the table below gives
    // their order from top to bottom.
    column->setSpacing(-19);
    const std::pair<const wchar_t*, Parameter<float, false>*> sliders[] = {
        {L"drive", &model.drive}, {L"fuzz", &model.fuzz}, {L"color", &model.color}, {L"mix", &model.mix}};
    for (const auto& [name, parameter] : sliders) {
        auto slider = std::make_shared<TorvaxSlider>(name);
        slider->setParameter(share(*parameter));
        column->addChild(slider);
    }
    root->addChild(column);

    auto knob = std::make_shared<Knob>();
    KnobSkin skin;
    skin.normalImage = torvaxArt(L"wtvx/knob/slicesbi.png");
    skin.hoverImage = torvaxArt(L"wtvx/knob/slicesbi_over.png");
    // The grid must hold all the frames: 16 columns by 8 rows give 128. They run along the rows,
    // so frame 16 starts the second row.
    skin.columns = 16;
    skin.rows = 8;
    skin.columnMajor = false;
    skin.firstFrame = 0;
    skin.frameCount = 128;
    knob->setSkin(skin);
    knob->setParameter(share(model.width));
    knob->setMarginsLeftTop(241, 228);
    root->addChild(knob);

    // Input meters pass effects as false and get null for drive, fuzz and width; output meters
    // follow all three.
    const auto addVu = [&](const wchar_t* image, float left, Parameter<float, false>& level, bool effects,
                           int32_t direction, bool overlay) {
        auto vu = std::make_shared<VU>(torvaxArt(image), share(level), effects ? share(model.drive) : nullptr,
                                       effects ? share(model.fuzz) : nullptr, effects ? share(model.width) : nullptr,
                                       direction, overlay);
        vu->setMarginsLeftTop(left, 88);
        root->addChild(vu);
    };
    addVu(L"wtvx/vus/left_in.png", 80, model.inputMeter.left, false, -1, false);
    addVu(L"wtvx/vus/right_in.png", 130, model.inputMeter.right, false, +1, false);
    addVu(L"wtvx/vus/left_out.png", 375, model.outputMeter.left, true, -1, false);
    addVu(L"wtvx/vus/right_out.png", 428, model.outputMeter.right, true, +1, false);

    auto frame = std::make_shared<StaticBitmap>();
    frame->setImage(torvaxArt(L"wtvx/frameoverlay.png"));
    frame->setSampling(Sampling::Nearest);
    // The overlay is added above the sliders and the knob, so it must let the mouse through to
    // them.
    frame->setMouseEnabled(false);
    root->addChild(frame);

    // Same images, positions and parameters as the first output pair, so both layers line up; only
    // the overlay flag differs.
    addVu(L"wtvx/vus/left_out.png", 375, model.outputMeter.left, true, -1, true);
    addVu(L"wtvx/vus/right_out.png", 428, model.outputMeter.right, true, +1, true);

    std::shared_ptr<Parameter<bool, false>> workaround;
    // The aliasing pointer owns a share of the model but points into its defaults, so the defaults
    // must live as long as the model. Without defaults it stays null.
    if (model.getDefaults())
        workaround = std::shared_ptr<Parameter<bool, false>>(model_, &model.getDefaults()->lowPrecisionWorkaround);
    auto warning = std::make_shared<LogicHackWarning>(workaround);
    warning->setPadding(4, 13, 3, 8);
    warning->setCornerRadii(2, 2, 0, 0);
    // Read before the strip joins the root, which holds neither key: the theme's alert
    // colour and white, not the window's hover green.
    warning->setBackgroundColor(warning->getStyle<styles::AlertColor>());
    warning->setBorderColor(0x60000000);
    warning->setStyle<styles::TextColor>(warning->getStyle<styles::TextColorHover>());
    warning->setMarginsLeftBottom(145, 0);
    root->addChild(warning);

    auto glow = std::make_shared<Glow>(share(model.outputMeter.left), share(model.outputMeter.right),
                                       share(model.drive));
    glow->setHorizontalAlignment(UIComponent::End);
    glow->setMarginTop(0);
    glow->setMouseEnabled(false);
    glow->setMouseChildren(false);
    root->addChild(glow);

    // Without a background the window takes the extent of what did load.
    if (!background) {
        // Takes the furthest right and bottom edge of the children added so far, counting negative
        // margins as 0. A child 40 wide at left margin 428 needs a width of 468.
        float width = 0, height = 0;
        for (const auto& child : root->children()) {
            const SizeF size = child->preferredSize(false);
            const Insets& m = child->margins();
            width = std::max(width, std::max(m.left, 0.0f) + size.width);
            height = std::max(height, std::max(m.top, 0.0f) + size.height);
        }
        root->setFixedSize(width, height);
    }

    // The content never shrinks: the size handler's largest scale must keep all of it on the
    // screen, or the window opens at a size the host's own resize check would refuse.
    root->setMinSize(root->fixedSize().width, root->fixedSize().height);
    // Comes after the root's fixed and minimum sizes are final. The handler is attached and
    // limited to scaling before restoreSize() applies the stored value.
    auto sizeHandler = std::make_shared<WindowSizeHandler>(getController()->getSettings(), L"");
    sizeHandler->attach(ui);
    sizeHandler->setResizeMode(WindowSizeHandler::ScaleOnly);
    sizeHandler->restoreSize();
    setWindowSizeHandler(sizeHandler);

    auto popupLayer = std::make_shared<UIComponent>();
    popupLayer->setMargins(0, 0, 0, 0);
    // The layer spans the whole root, so it must not take the mouse from the controls beneath it.
    popupLayer->setMouseEnabled(false);
    root->addChild(popupLayer);
    // Held weakly: the root already owns the layer as a child, and its style should not be a
    // second owner.
    root->setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(popupLayer));

    auto corner = std::make_shared<ResizeHandle>();
    // Negative margins push the handle 4 units past the right and bottom edges.
    corner->setMarginsRightBottom(-4, -4);
    corner->setFixedSize(20, 21);
    corner->setWindowSizeHandler(sizeHandler);
    corner->setStyle<styles::TextColor>(0xaa684e38);
    root->addChild(corner);

    StyleCollection& popups = getContextPopupHandler().popupStyles;
    // The defaults are merged first so that the five colours set below replace theirs.
    popups.merge(defaultStyleSheet());
    popups.set<styles::ActiveColor>(0xff91cb82);
    popups.set<styles::PassiveColor>(0xff75a26c);
    popups.set<styles::TextColor>(0xff75a26c);
    popups.set<styles::MainBackgroundColor>(0xff30442c);
    popups.set<styles::ControlBackgroundColor>(0xff1c2719);
}

} // namespace corvid::torvax
