// Every installed product's VST3 editor, embedded as a host embeds it, with a state that a
// newer version of the product wrote: the version-mismatch dialog opens over the editor, and
// each of its buttons, clicked through the X server, does what it says. GoogleTest comes
// before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "formats/Vst3TestHost.h"
#include "platform/x11/WindowTestUI.h"
#include "support/DisplayRequirement.h"
#include "support/InstalledProductList.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

std::string stateOf(Vst::IComponent& component)
{
    test::MemoryStream out;
    EXPECT_EQ(component.getState(&out), kResultOk);
    return out.data;
}

// The VST3 state keeps the blob after a marker and its length; the blob's second word is
// the state version.
constexpr size_t stateVersionAt = 12;

int32_t stateVersionOf(const std::string& state)
{
    int32_t version = 0;
    if (state.size() >= stateVersionAt + sizeof version)
        std::memcpy(&version, state.data() + stateVersionAt, sizeof version);
    return version;
}

// The instance's own state as the next version of the product writes it.
std::string newerStateOf(Vst::IComponent& component)
{
    std::string state = stateOf(component);
    const int32_t next = stateVersionOf(state) + 1;
    if (state.size() >= stateVersionAt + sizeof next)
        std::memcpy(state.data() + stateVersionAt, &next, sizeof next);
    return state;
}

std::shared_ptr<TextButton> buttonNamed(const std::shared_ptr<UIComponent>& root, const std::wstring& text)
{
    return test::findComponent<TextButton>(root, [&](const TextButton& b) { return b.text() == text; });
}

// The open version-mismatch dialog over the editor: a popup in a window of its own that
// offers to reset the plugin.
std::shared_ptr<PopupHost> openDialog(const UI& editor)
{
    for (const auto& child : editor.root()->children())
        if (auto popup = std::dynamic_pointer_cast<PopupHost>(child))
            if (popup->parent() && popup->window() && popup->content()
                && buttonNamed(popup->content(), L"Reset plugin"))
                return popup;
    return nullptr;
}

// The dialog's window is mapped and its content laid out.
bool shown(const PopupHost& popup)
{
    return pumpUntil([&] {
        auto* own = popup.window() ? std::static_pointer_cast<UIWindowX11>(popup.window())->ownWindow() : nullptr;
        if (!own)
            return false;
        XWindowAttributes attributes{};
        XGetWindowAttributes(X11Display::shared().display(), own->id(), &attributes);
        return attributes.map_state == IsViewable;
    });
}

// A press and release of the left button over the middle of a component of the dialog.
void clickOn(const PopupHost& popup, const UIComponent& c)
{
    X11Display& shared = X11Display::shared();
    const Rect r = c.boundsInWindow();
    const Point at = popup.window()->uiToScreen(r.centerX(), r.centerY());
    XTestFakeMotionEvent(shared.display(), -1, int(at.x), int(at.y), CurrentTime);
    XTestFakeButtonEvent(shared.display(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(shared.display(), Button1, False, CurrentTime);
    shared.flush();
}

class VersionMismatchEditor : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        product = test::productIdOf(GetParam());
        ASSERT_NE(product, 0) << GetParam();
    }

    test::BundleResources resources;
    int32_t product = 0;
};

TEST_P(VersionMismatchEditor, OpensOverTheEditorOfANewerVersionsStateAndEachButtonDoesWhatItSays)
{
    enum class Restored { own, newerBeforeTheView, newerWhileShown };
    struct Case
    {
        const char* what;
        Restored restored;
        const wchar_t* button; // none: the window's close request
        bool heldAfter;
    };
    const std::vector<Case> cases = {
        {"its own state", Restored::own, nullptr, false},
        {"reset", Restored::newerBeforeTheView, L"Reset plugin", false},
        {"stay locked", Restored::newerBeforeTheView, L"Stay locked", true},
        {"update", Restored::newerBeforeTheView, L"Update", true},
        {"restored while shown, closed by its window", Restored::newerWhileShown, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::EmbeddedVst3Editor embedded;
        std::string own, newer;
        auto restore = [&](Vst::IComponent& component) {
            own = stateOf(component);
            newer = newerStateOf(component);
            if (c.restored == Restored::own)
                return;
            test::MemoryStream in(newer);
            EXPECT_EQ(component.setState(&in), kResultOk);
        };
        ASSERT_NO_FATAL_FAILURE(embedded.open(product, 800, 900, nullptr, nullptr,
                                              [&](Vst::IComponent& component) {
                                                  if (c.restored != Restored::newerWhileShown)
                                                      restore(component);
                                              }));
        ASSERT_NE(embedded.component, nullptr);
        if (c.restored == Restored::newerWhileShown) {
            pumpUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(openDialog(*embedded.ui), nullptr);
            restore(*embedded.component);
        }
        if (c.restored == Restored::own) {
            // Nothing is held: no dialog comes, and the host gets the instance's state.
            pumpUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(openDialog(*embedded.ui), nullptr);
            EXPECT_EQ(stateOf(*embedded.component), own);
            continue;
        }
        // Held: the host gets the newer bytes back until the user resets.
        EXPECT_EQ(stateOf(*embedded.component), newer);
        ASSERT_TRUE(pumpUntil([&] { return openDialog(*embedded.ui) != nullptr; })) << "no dialog over the editor";
        const auto dialog = openDialog(*embedded.ui);
        ASSERT_TRUE(shown(*dialog));
        EXPECT_EQ(test::windowTitle(dialog->window()), "Incompatible plugin version");

        if (c.button) {
            const auto button = buttonNamed(dialog->content(), c.button);
            ASSERT_NE(button, nullptr);
            clickOn(*dialog, *button);
        } else {
            test::sendCloseRequest(std::static_pointer_cast<UIWindowX11>(dialog->window())->ownWindow()->id());
        }
        EXPECT_TRUE(pumpUntil([&] { return dialog->window() == nullptr; })) << "the dialog stays open";
        const std::string saved = stateOf(*embedded.component);
        if (c.heldAfter) {
            EXPECT_EQ(saved, newer);
        } else {
            EXPECT_NE(saved, newer);
            EXPECT_EQ(stateVersionOf(saved), stateVersionOf(own)) << "the instance's own state again";
        }
        // One dialog: it does not come back while the editor stays open.
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(openDialog(*embedded.ui), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Installed, VersionMismatchEditor, ::testing::ValuesIn(test::installedProducts()),
                         [](const auto& info) { return test::testName(info.param); });

} // namespace
} // namespace corvid
