// Every installed product's VST3 and VST2 editor on desktops of 96, 144 and 192 dpi (Xft.dpi)
// and at a host's content scale of 1.5 and 2: the size each reports is the size it draws, in
// pixels, every component lies inside it, and a host's resize within the limits scales the
// UI. And opening or closing the settings row resizes the host's window once. On an X server
// of the test's own, whose resources the cases set. GoogleTest comes before Xlib, whose
// macros clash with it.
#include <gtest/gtest.h>

#include "host/PrivateXServer.h"
#include "platform/x11/WindowTestUI.h"
#include "support/DisplayRequirement.h"
#include "support/InstalledProductList.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/formats/vst2/AudioEffect.h"
#include "engine/formats/vst2/Vst2.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3EditorView.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

// Editors store their window sizes per product in the support folder, and other test processes
// open the same products' editors at the same time: the suite keeps a folder of its own, set
// before anything asks where the folder is, so each case opens at what the suite's own cases
// left.
const test::ScratchFolder supportFolder;
const test::ScopedEnvironment supportEnvironment("CORVID_SUPPORT_DIR", supportFolder.path);

void pumpFor(std::chrono::milliseconds time)
{
    pumpUntil([] { return false; }, time);
}

// Where the editor takes its scale from: the desktop's Xft.dpi, and a host's content scale
// (0: the host gives none).
struct ScaleSource
{
    const char* name;
    int dpi;
    float hostScale;

    float desktopScale() const { return float(dpi) / 96.0f; }
    float vst3Scale() const { return hostScale > 0 ? hostScale : desktopScale(); }
};

const ScaleSource scaleSources[] = {
    {"dpi96", 96, 0.0f},
    {"dpi144", 144, 0.0f},
    {"dpi192", 192, 0.0f},
    {"host1_5OverDpi192", 192, 1.5f},
    {"host2OverDpi96", 96, 2.0f},
};
static_assert(std::size(scaleSources) == 5, "every source has its suite below");

struct Case
{
    std::string product;
    ScaleSource source;

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.product << ", " << c.source.name; }
};

// Every installed product at one scale source: each source is a suite of its own, and ctest
// runs the suites side by side, each process with an X server of its own.
std::vector<Case> casesAt(size_t source)
{
    std::vector<Case> cases;
    for (const std::string& product : test::installedProducts())
        cases.push_back({product, scaleSources[source]});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return test::testName(info.param.product); }

// The size of an X window, once the server has it.
std::pair<int, int> windowSize(::Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
}

// Every visible component of the tree lies inside the view's pixels: its centre at least, as
// the grip reaches past the window's corner by design.
void expectComponentsInside(UI& ui, int width, int height)
{
    const float k = ui.pixelScale();
    int checked = 0;
    std::vector<std::shared_ptr<UIComponent>> pending{ui.root()};
    while (!pending.empty()) {
        const auto component = pending.back();
        pending.pop_back();
        if (!component->isVisible())
            continue;
        const Rect r = component->boundsInWindow();
        if (r.width() > 0 && r.height() > 0) {
            ++checked;
            const float x = r.centerX() * k, y = r.centerY() * k;
            const auto& shown = *component;
            EXPECT_TRUE(x >= 0 && x <= float(width) && y >= 0 && y <= float(height))
                << typeid(shown).name() << " centred at " << x << ", " << y << " of " << width << " x "
                << height;
        }
        for (const auto& child : component->children())
            pending.push_back(child);
    }
    EXPECT_GT(checked, 10) << "the product's panel is shown";
}

// An X server of the suite's own: its resources say the desktop's dpi, and the engine's
// connection is opened again for each case, so it reads them as a host's process would at
// its start.
class EditorScales : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite()
    {
        if (const char* name = std::getenv("DISPLAY"))
            previousDisplay = name;
        X11Display::shared().close();
        // A desktop of 3840 x 2160 pixels: backing scales of 1.5 and 2 come with screens that
        // hold a window of normal size, and the widest views need one at those scales.
        server = new test::PrivateXServer("3840x2160x24");
        // Held for the suite: a server whose last client leaves resets, and its resources go.
        if (server->available())
            keeper = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite()
    {
        X11Display::shared().close();
        if (keeper)
            XCloseDisplay(keeper);
        keeper = nullptr;
        delete server;
        server = nullptr;
        if (previousDisplay)
            ::setenv("DISPLAY", previousDisplay->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        previousDisplay.reset();
    }

    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(keeper != nullptr);
        setDesktopDpi(GetParam().source.dpi);
        id = test::productIdOf(GetParam().product);
        ASSERT_NE(id, 0) << GetParam().product;
        // The bundle's fonts, icons and artwork, as an installed engine finds them.
        resources = std::make_unique<test::BundleResources>();
    }
    void TearDown() override { resources.reset(); }

    // Writes Xft.dpi into the root window's resources, then lets the engine connect again.
    static void setDesktopDpi(int dpi)
    {
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(keeper, DefaultRootWindow(keeper), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
        XSync(keeper, False);
        X11Display::shared().close();
    }

    static inline test::PrivateXServer* server = nullptr;
    static inline ::Display* keeper = nullptr;
    static inline std::optional<std::string> previousDisplay;
    int32_t id = 0;
    std::unique_ptr<test::BundleResources> resources;
};

// The root's width of its own, or its panel's when it has none.
float ownWidth(UI& ui)
{
    const float fixed = ui.root()->fixedSize().width;
    return fixed >= 0 ? fixed : ui.root()->size().width;
}

// Products whose window keeps one size in UI units (only the display's scale changes it).
bool isFixedSize(const std::string& product) { return product == "Vandrel"; }

// The frame records the view's requests and sizes it as asked, as hosts do.
TEST_P(EditorScales, Vst3ViewReportsTheSizeItDrawsAndTakesTheHostsSizesWithinTheLimits)
{
    test::SizingPlugFrame frame;
    test::EmbeddedVst3Editor embedded;
    ASSERT_NO_FATAL_FAILURE(embedded.open(id, 1000, 700, nullptr, &frame));
    IPlugView* view = embedded.view;
    UI& ui = *embedded.ui;
    const ::Window child = ::Window(embedded.editor->getWindow().getNativeView());
    if (GetParam().source.hostScale > 0) {
        // As hosts do, right after attaching.
        IPlugViewContentScaleSupport* scaling = nullptr;
        ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)),
                  kResultOk);
        EXPECT_EQ(scaling->setContentScaleFactor(GetParam().source.hostScale), kResultTrue);
        scaling->release();
    }
    ASSERT_TRUE(pumpUntil([&] { return embedded.editor->getWindow().view()->blitCount() > 0; }));
    pumpFor(std::chrono::milliseconds(60));

    EXPECT_FLOAT_EQ(ui.backingScale(), GetParam().source.vst3Scale());
    // `told`: the host heard the size from the view, not the other way round.
    auto expectReportedSizeDrawn = [&](const char* when, bool told) {
        SCOPED_TRACE(when);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        const ISize drawn = ui.pixelSizeRounded();
        EXPECT_EQ(size.getWidth(), drawn.width);
        EXPECT_EQ(size.getHeight(), drawn.height);
        // The module frame's width, or a window's own (a root without one takes its panel's).
        EXPECT_EQ(size.getWidth(), int32(std::lround(ownWidth(ui) * ui.pixelScale())));
        if (told) {
            // The request may come with a later frame on a loaded machine.
            pumpUntil([&] {
                return !frame.resizes.empty() && frame.resizes.back().getWidth() == size.getWidth() &&
                       frame.resizes.back().getHeight() == size.getHeight();
            });
            ASSERT_FALSE(frame.resizes.empty());
            EXPECT_EQ(frame.resizes.back().getWidth(), size.getWidth());
            EXPECT_EQ(frame.resizes.back().getHeight(), size.getHeight());
        }
        EXPECT_TRUE(pumpUntil([&] {
            return windowSize(embedded.display, child) == std::make_pair(size.getWidth(), size.getHeight());
        })) << "the view's window is " << windowSize(embedded.display, child).first << " x "
            << windowSize(embedded.display, child).second;
        expectComponentsInside(ui, size.getWidth(), size.getHeight());
    };
    expectReportedSizeDrawn("opened", true);

    // A panel of a fixed size has no size handler: the host cannot resize it.
    const bool fixed = isFixedSize(GetParam().product);
    EXPECT_EQ(view->canResize(), fixed ? kResultFalse : kResultTrue);
    if (fixed)
        return;

    // A window whose content follows both axes (resize mode 3) keeps its scale: a host's size
    // changes the content's size instead.
    auto* vst3 = dynamic_cast<Vst3*>(embedded.controller);
    ASSERT_NE(vst3, nullptr);
    ASSERT_NE(vst3->getInstance().editor, nullptr);
    const auto handler = vst3->getInstance().editor->getWindowSizeHandler();
    const bool freeSize = handler && handler->resizeMode() == WindowSizeHandler::FreeSize;

    // A size within the limits, as the grip would give it: taken as it is, and not sent back.
    ViewRect opened;
    view->getSize(&opened);
    // It opened within the limits the size check gives the host.
    ViewRect openedChecked = opened;
    ASSERT_EQ(view->checkSizeConstraint(&openedChecked), kResultOk);
    EXPECT_EQ(openedChecked.getWidth(), opened.getWidth());
    EXPECT_EQ(openedChecked.getHeight(), opened.getHeight());
    const float start = ui.uiScale();
    const SizeF root = ui.root()->size();
    // The largest scale the screen holds: what the check makes of a size far beyond it.
    ViewRect largest(0, 0, 100000, 100000);
    ASSERT_EQ(view->checkSizeConstraint(&largest), kResultOk);
    const float top = WindowSizeHandler::roundScale(
        std::min(float(largest.getWidth()) / root.width, float(largest.getHeight()) / root.height) /
        ui.backingScale());
    // A scale a little above the smallest, or the largest where the suite's small screen holds
    // less (a wide window at a backing scale of 2).
    const float wanted =
        freeSize ? start : std::min(top, WindowSizeHandler::roundScale(WindowSizeHandler::minimumScale + 0.05f));
    ASSERT_GE(wanted, WindowSizeHandler::minimumScale);
    const float k = wanted * ui.backingScale();
    // Content that follows the window grows a little; other content keeps its size.
    const SizeF content = freeSize ? SizeF{root.width + 40, root.height + 30} : root;
    ViewRect asked(0, 0, int32(std::lround(content.width * k)), int32(std::lround(content.height * k)));
    ViewRect checked = asked;
    ASSERT_EQ(view->checkSizeConstraint(&checked), kResultOk);
    EXPECT_EQ(checked.getWidth(), asked.getWidth());
    EXPECT_EQ(checked.getHeight(), asked.getHeight());
    const size_t requests = frame.resizes.size();
    ASSERT_EQ(view->onSize(&asked), kResultOk);
    EXPECT_FLOAT_EQ(ui.uiScale(), wanted);
    if (freeSize) {
        EXPECT_FLOAT_EQ(ui.root()->size().width, content.width);
        EXPECT_FLOAT_EQ(ui.root()->size().height, content.height);
    }
    pumpFor(std::chrono::milliseconds(60));
    EXPECT_EQ(frame.resizes.size(), requests) << "the host's own size is not sent back to it";
    ViewRect now;
    view->getSize(&now);
    EXPECT_EQ(now.getWidth(), asked.getWidth());
    EXPECT_EQ(now.getHeight(), asked.getHeight());
    expectReportedSizeDrawn("resized by the host", false);

    // Beyond the limits: the view takes the size the constraint check gave and tells the host once.
    ViewRect tiny(0, 0, 60, 40);
    ViewRect allowed = tiny;
    ASSERT_EQ(view->checkSizeConstraint(&allowed), kResultOk);
    EXPECT_GT(allowed.getWidth(), tiny.getWidth());
    ASSERT_EQ(view->onSize(&tiny), kResultOk);
    // The request comes with a later frame, which a loaded machine may take longer to reach;
    // then a little more time for a second one that must not come.
    EXPECT_TRUE(pumpUntil([&] { return frame.resizes.size() > requests; }));
    pumpFor(std::chrono::milliseconds(60));
    ASSERT_EQ(frame.resizes.size(), requests + 1);
    EXPECT_EQ(frame.resizes.back().getWidth(), allowed.getWidth());
    EXPECT_EQ(frame.resizes.back().getHeight(), allowed.getHeight());
    // The smallest scale, or for content that follows the window its minimum size.
    EXPECT_FLOAT_EQ(ui.uiScale(), freeSize ? start : WindowSizeHandler::minimumScale);
    if (freeSize)
        EXPECT_EQ(ui.root()->size(), ui.root()->minSize());
    expectReportedSizeDrawn("asked for less than the limits", true);

    // Back where it opened, as far as the screen allows, so the stored size stays near it.
    ASSERT_EQ(view->onSize(&opened), kResultOk);
    if (wanted < start) {
        EXPECT_GT(ui.uiScale(), wanted);
    } else {
        EXPECT_FLOAT_EQ(ui.uiScale(), start);
    }
}

std::vector<std::pair<int32_t, int32_t>>& sizeWindowRequests()
{
    static std::vector<std::pair<int32_t, int32_t>> requests;
    return requests;
}

intptr_t recordingHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
    if (opcode == vst2::audioMasterSizeWindow)
        sizeWindowRequests().emplace_back(index, int32_t(value));
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

TEST_P(EditorScales, Vst2EditorReportsTheSizeItDraws)
{
    sizeWindowRequests().clear();
    vst2::AEffect* effect = vst2PluginMain(id, &recordingHost);
    ASSERT_NE(effect, nullptr);
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0);
    };
    dispatch(vst2::effOpen);
    auto* vst2 = dynamic_cast<Vst2*>(AudioEffect::fromAeffect(effect));
    ASSERT_NE(vst2, nullptr);
    ASSERT_NE(vst2->getInstance().editor, nullptr);
    UI& ui = *vst2->getInstance().editor->ui;

    // Asked before opening, as hosts do to make the window.
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(dispatch(vst2::effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const std::pair<int, int> announced{rect->right - rect->left, rect->bottom - rect->top};

    ::Display* display = X11Display::shared().display();
    ASSERT_NE(display, nullptr);
    const ::Window host = XCreateSimpleWindow(display, X11Display::shared().rootWindow(), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(display, host);
    X11Display::shared().sync();
    ASSERT_EQ(dispatch(vst2::effEditOpen, 0, reinterpret_cast<void*>(host)), 1);
    ASSERT_TRUE(pumpUntil([&] { return vst2->getEditor().getWindow().view()->blitCount() > 0; }));
    pumpFor(std::chrono::milliseconds(60));

    // The desktop's scale: VST2 hosts give none of their own.
    EXPECT_FLOAT_EQ(ui.backingScale(), GetParam().source.desktopScale());
    const ISize drawn = ui.pixelSizeRounded();
    EXPECT_EQ(drawn.width, int32_t(std::lround(ownWidth(ui) * ui.pixelScale())));
    ASSERT_EQ(dispatch(vst2::effEditGetRect, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, drawn.width);
    EXPECT_EQ(rect->bottom - rect->top, drawn.height);
    // What it announced, or what it asked the host for since.
    const std::pair<int, int> told = sizeWindowRequests().empty() ? announced : sizeWindowRequests().back();
    EXPECT_EQ(told, std::make_pair(drawn.width, drawn.height));
    const ::Window child = ::Window(vst2->getEditor().getWindow().getNativeView());
    EXPECT_TRUE(pumpUntil([&] { return windowSize(display, child) == std::make_pair(drawn.width, drawn.height); }));
    expectComponentsInside(ui, drawn.width, drawn.height);

    EXPECT_EQ(dispatch(vst2::effEditClose), 1);
    dispatch(vst2::effClose);
    XDestroyWindow(display, host);
    X11Display::shared().sync();
    X11Display::shared().dispatchPending();
}

INSTANTIATE_TEST_SUITE_P(Dpi96, EditorScales, ::testing::ValuesIn(casesAt(0)), caseName);
INSTANTIATE_TEST_SUITE_P(Dpi144, EditorScales, ::testing::ValuesIn(casesAt(1)), caseName);
INSTANTIATE_TEST_SUITE_P(Dpi192, EditorScales, ::testing::ValuesIn(casesAt(2)), caseName);
INSTANTIATE_TEST_SUITE_P(Host1_5OverDpi192, EditorScales, ::testing::ValuesIn(casesAt(3)), caseName);
INSTANTIATE_TEST_SUITE_P(Host2OverDpi96, EditorScales, ::testing::ValuesIn(casesAt(4)), caseName);

// Opening the settings row (the header's arrow) and closing it again resize the host's window
// once each, to the frame's new height.
class SettingsRowResizes : public ::testing::TestWithParam<std::string>
{
};

TEST_P(SettingsRowResizes, OnceEachWay)
{
    if (!X11Display::shared().display())
        CORVID_REQUIRE_DISPLAY(false);
    const int32_t id = test::productIdOf(GetParam());
    ASSERT_NE(id, 0) << GetParam();
    test::SizingPlugFrame frame;
    test::EmbeddedVst3Editor embedded;
    ASSERT_NO_FATAL_FAILURE(embedded.open(id, 1000, 900, nullptr, &frame));
    auto* vst3 = dynamic_cast<Vst3*>(embedded.controller);
    ASSERT_NE(vst3, nullptr);
    ASSERT_NE(vst3->getInstance().editor, nullptr);
    if (!vst3->getInstance().editor->windowShowsModuleFrame())
        GTEST_SKIP() << "its window is a view of its own, without module frame or settings row";
    ASSERT_TRUE(pumpUntil([&] { return embedded.editor->getWindow().view()->blitCount() > 0; }));
    pumpFor(std::chrono::milliseconds(60));
    ASSERT_FALSE(embedded.ui->root()->children().empty());
    auto panel = std::dynamic_pointer_cast<LazyTipletPanel>(embedded.ui->root()->children().front());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->frame(), nullptr);

    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        const size_t before = frame.resizes.size();
        ViewRect was;
        embedded.view->getSize(&was);
        panel->frame()->toggleSettingsPanel(); // what the header's arrow does
        // The request comes when the row's slide ends, later on a loaded machine; then a little
        // more time for a second one that must not come.
        EXPECT_TRUE(pumpUntil([&] { return frame.resizes.size() > before; }));
        pumpFor(std::chrono::milliseconds(400));
        ViewRect size;
        embedded.view->getSize(&size);
        EXPECT_EQ(opening, size.getHeight() > was.getHeight());
        ASSERT_EQ(frame.resizes.size(), before + 1);
        EXPECT_EQ(frame.resizes.back().getWidth(), size.getWidth());
        EXPECT_EQ(frame.resizes.back().getHeight(), size.getHeight());
    }
}

INSTANTIATE_TEST_SUITE_P(InstalledProducts, SettingsRowResizes, ::testing::ValuesIn(test::installedProducts()),
                         [](const auto& info) { return test::testName(info.param); });

} // namespace
} // namespace corvid
