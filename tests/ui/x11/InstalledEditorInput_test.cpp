// Every installed product's editor inside its real VST3 view, embedded in an X window as a
// host embeds it, driven by synthesized pointer and key events: a still click on a knob tells
// the host nothing while a drag is one edit; Control and the wheel edit a knob the pointer
// rests on, the wheel alone does not; and (in one editor) the host's window hears a key's
// press and release together or not at all, with a value box focused or not. GoogleTest comes before Xlib, whose
// macros clash with it.
#include <gtest/gtest.h>

#include "products/ravelon/RavelonWidgets.h"
#include "products/torvax/TorvaxWidgets.h"

#include "formats/Vst3TestHost.h"
#include "platform/x11/WindowTestUI.h"
#include "support/InstalledProductList.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/core/Parameter.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/modules/TipletWheel.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Knob.h"
#include "products/gain/GainPanel.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

using test::testName;

// A control that edits its parameter by drag and wheel, and its handler.
struct DragControl
{
    std::shared_ptr<UIComponent> component;
    ParameterDragHandler* handler;
};

ParameterDragHandler* dragHandlerOf(UIComponent& c)
{
    if (auto* k = dynamic_cast<TipletKnob*>(&c))
        return &k->dragHandler;
    if (auto* k = dynamic_cast<Knob*>(&c))
        return &k->dragHandler;
    if (auto* s = dynamic_cast<TipletSlider*>(&c))
        return &s->dragHandler;
    if (auto* d = dynamic_cast<TipletParameterDisplay*>(&c))
        return &d->dragHandler;
    if (auto* w = dynamic_cast<TipletWheel*>(&c))
        return &w->dragHandler;
    if (auto* g = dynamic_cast<gain::GainField*>(&c))
        return &g->dragHandler;
    if (auto* t = dynamic_cast<torvax::TorvaxSlider*>(&c))
        return &t->dragHandler;
    if (auto* r = dynamic_cast<ravelon::FrequencyReadout*>(&c))
        return &r->dragHandler;
    return nullptr;
}

void collectDragControls(const std::shared_ptr<UIComponent>& c, std::vector<DragControl>& out)
{
    if (!c->isVisible() || !c->isMouseEnabled())
        return;
    if (ParameterDragHandler* handler = dragHandlerOf(*c)) {
        out.push_back({c, handler});
        return;
    }
    for (const auto& child : c->children())
        collectDragControls(child, out);
}

bool isWithin(std::shared_ptr<UIComponent> c, const UIComponent& ancestor)
{
    for (; c; c = c->parent())
        if (c.get() == &ancestor)
            return true;
    return false;
}

// The host's edits per parameter, as kinds ("bppe"); restarts left out.
std::map<Vst::ParamID, std::string> editsByParameter(const test::RecordingHandler& handler)
{
    std::map<Vst::ParamID, std::string> edits;
    for (const auto& call : handler.calls)
        if (call.kind != 'r')
            edits[call.id] += call.kind;
    return edits;
}

class InstalledEditorInput : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        const int32_t id = test::productIdOf(GetParam());
        ASSERT_NE(id, 0) << GetParam();
        // The host's window holds the widest view (1200 units), as a host sizes it to the view.
        ASSERT_NO_FATAL_FAILURE(embedded.open(id, 1280, 1000, &handler, &plugFrame));
        display = embedded.display;
        window = &embedded.editor->getWindow();
        ui = embedded.ui;
        ASSERT_TRUE(pumpUntil([&] { return window->view() && window->view()->blitCount() > 0; }));

        XSelectInput(display, embedded.host, KeyPressMask | KeyReleaseMask);
        hostKeys = X11Display::shared().addHandler(embedded.host, [this](XEvent& e) {
            if (e.type == KeyPress || e.type == KeyRelease)
                heard.emplace_back(e.type, e.xkey.keycode);
        });

        collectDragControls(ui->root(), controls);
        // Only controls the pointer reaches at their centre.
        std::erase_if(controls, [&](const DragControl& c) {
            const Rect r = c.component->boundsInWindow();
            return !isWithin(ui->hoveredComponentAt(true, r.centerX(), r.centerY()), *c.component);
        });
        ASSERT_FALSE(controls.empty()) << "the panel shows knobs";
    }

    void TearDown() override
    {
        if (hostKeys)
            X11Display::shared().removeHandler(hostKeys);
        embedded.close();
    }

    void settle(int ms = 40)
    {
        X11Display::shared().flush();
        pumpUntil([] { return false; }, std::chrono::milliseconds(ms));
    }

    void moveTo(float x, float y)
    {
        const float s = ui->pixelScale();
        int rx = 0, ry = 0;
        ::Window child = None;
        XTranslateCoordinates(display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                              int(x * s), int(y * s), &rx, &ry, &child);
        XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
        settle(30);
    }

    void moveToCentre(const DragControl& c)
    {
        const Rect r = c.component->boundsInWindow();
        moveTo(r.centerX(), r.centerY());
    }

    void button(unsigned int b, bool down)
    {
        XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
        X11Display::shared().flush();
    }

    void key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
        X11Display::shared().flush();
    }

    // One wheel notch towards the middle of the range.
    void notch(const DragControl& c)
    {
        const auto& p = c.handler->getParameter();
        const unsigned int b = p && p->getNormalised() > 0.5f ? 5 : 4;
        button(b, true);
        button(b, false);
    }

    test::RecordingHandler handler;
    test::SizingPlugFrame plugFrame;
    // The bundle's fonts, icons and artwork, as an installed engine finds them.
    test::BundleResources resources;
    test::EmbeddedVst3Editor embedded;
    ::Display* display = nullptr;
    UIWindowX11* window = nullptr;
    std::shared_ptr<UI> ui;
    std::vector<DragControl> controls;
    X11Display::HandlerId hostKeys = 0;
    std::vector<std::pair<int, unsigned int>> heard;
};

TEST_P(InstalledEditorInput, AStillClickOnAKnobTellsTheHostNothingAndADragIsOneEdit)
{
    for (const DragControl& c : controls) {
        SCOPED_TRACE(toUtf8(c.handler->getParameter() ? c.handler->getParameter()->name.str() : L"(none)"));
        int starts = 0;
        auto token = std::make_shared<int>(0);
        c.handler->onDragStart.connect(token, [&starts](DragHandler&, MouseEvent&) { ++starts; });
        moveToCentre(c);
        handler.calls.clear();
        button(Button1, true);
        button(Button1, false);
        ASSERT_TRUE(pumpUntil([&] { return starts == 1 && !c.handler->dragging; }));
        settle();
        EXPECT_EQ(editsByParameter(handler), (std::map<Vst::ParamID, std::string>{}));
    }
    settle(450); // the next press is no double click

    // A drag with motion is one begin, its values and one end.
    int dragged = 0;
    for (const DragControl& c : controls) {
        const auto parameter = c.handler->getParameter();
        if (!parameter || parameter->hostIndex == -1)
            continue;
        SCOPED_TRACE(toUtf8(parameter->name.str()));
        const Rect r = c.component->boundsInWindow();
        const float before = parameter->getNormalised();
        const float direction = before > 0.5f ? 1.0f : -1.0f; // up raises the value
        moveToCentre(c);
        handler.calls.clear();
        button(Button1, true);
        settle();
        // A control that edits only sideways (the dispersion readout) is dragged sideways,
        // right raising the value.
        const bool sideways = c.handler->pixelStepY == 0.0f;
        for (int step = 1; step <= 3; ++step) {
            const float d = direction * 10.0f * float(step);
            moveTo(sideways ? r.centerX() - d : r.centerX(), sideways ? r.centerY() : r.centerY() + d);
        }
        button(Button1, false);
        ASSERT_TRUE(pumpUntil([&] { return !c.handler->dragging; }));
        settle();
        EXPECT_NE(parameter->getNormalised(), before);
        const auto edits = editsByParameter(handler);
        const auto own = edits.find(static_cast<Vst::ParamID>(parameter->index));
        ASSERT_NE(own, edits.end());
        EXPECT_EQ(own->second.front(), 'b');
        EXPECT_EQ(own->second.find_first_not_of('p', 1), own->second.size() - 1) << own->second;
        EXPECT_EQ(own->second.back(), 'e');
        EXPECT_GE(own->second.size(), 3u) << own->second;
        ++dragged;
        settle(450);
    }
    EXPECT_GT(dragged, 0);
}

TEST_P(InstalledEditorInput, ControlAndTheWheelEditTheKnobThePointerRestsOn)
{
    int edited = 0;
    for (const DragControl& c : controls) {
        const auto parameter = c.handler->getParameter();
        if (!parameter || parameter->hostIndex == -1)
            continue;
        SCOPED_TRACE(toUtf8(parameter->name.str()));
        // The pointer comes to rest before Control goes down: only the wheel's own event
        // says Control is held.
        moveToCentre(c);
        handler.calls.clear();
        const float before = parameter->getNormalised();
        key(XK_Control_L, true);
        notch(c);
        key(XK_Control_L, false);
        const auto id = static_cast<Vst::ParamID>(parameter->index);
        EXPECT_TRUE(pumpUntil([&] { return editsByParameter(handler)[id].find('e') != std::string::npos; },
                              std::chrono::seconds(2)))
            << "the wheel gesture ends";
        EXPECT_NE(parameter->getNormalised(), before);
        EXPECT_EQ(editsByParameter(handler)[id], "bpe") << "one step, one gesture";
        ++edited;
    }
    EXPECT_GT(edited, 0);

    // Without Control the wheel edits nothing (a scrolling container above may take it), unless
    // the panel lets the wheel turn its knobs without a key.
    for (const DragControl& c : controls) {
        moveToCentre(c);
        handler.calls.clear();
        notch(c);
        settle(350);
        const auto parameter = c.handler->getParameter();
        if (c.component->getStyle<ParameterDragHandler::MouseWheelModifier>() == 3 && parameter &&
            parameter->hostIndex != -1) {
            const auto id = static_cast<Vst::ParamID>(parameter->index);
            EXPECT_TRUE(pumpUntil([&] { return editsByParameter(handler)[id].find('e') != std::string::npos; },
                                  std::chrono::seconds(2)));
            EXPECT_EQ(editsByParameter(handler)[id], "bpe") << "the wheel alone: one step, one gesture";
            continue;
        }
        EXPECT_EQ(editsByParameter(handler), (std::map<Vst::ParamID, std::string>{}));
    }
}

// Keys take one road in every editor (the view and the context popup are the engine's): one
// editor is enough, and each run waits out double clicks for every key.
class InstalledEditorKeys : public InstalledEditorInput
{
};

TEST_P(InstalledEditorKeys, TheHostHearsAKeysPressAndReleaseTogetherOrNotAtAll)
{
    // A click on a knob gives the view the keyboard.
    const DragControl& knob = controls.front();
    moveToCentre(knob);
    button(Button1, true);
    button(Button1, false);
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused() && !knob.handler->dragging; }));
    settle(450);

    const auto focusedBox = [&] { return std::dynamic_pointer_cast<EditBox>(ui->focused()) != nullptr; };
    const auto whole = [&](KeySym keysym) {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        X11Display::shared().sync();
        settle(60);
        std::vector<std::pair<int, unsigned int>> own;
        for (const auto& e : heard)
            if (e.second == code)
                own.push_back(e);
        const bool none = own.empty();
        const bool pair = own == std::vector<std::pair<int, unsigned int>>{{KeyPress, code}, {KeyRelease, code}};
        return none || pair;
    };
    // The plug-in view's own key calls: a press and its release get the same answer.
    const auto sameAnswers = [&](char16 character, int16 virtualKey) {
        return embedded.view->onKeyDown(character, virtualKey, 0) == embedded.view->onKeyUp(character, virtualKey, 0);
    };
    struct Key
    {
        KeySym keysym;
        char16 character;
        int16 virtualKey; // the interface's numbering: back 1, tab 2, return 4, escape 6, space 7, left 11, F5 44
    };
    // Tab last: in the popup it moves the focus on instead of closing.
    const std::vector<Key> keys = {
        {XK_Return, 0, 4},  {XK_Escape, 0, 6}, {XK_a, u'a', 0}, {XK_BackSpace, 0, 1},
        {XK_Left, 0, 11},   {XK_space, u' ', 7}, {XK_F5, 0, 44}, {XK_Tab, 0, 2},
    };
    const size_t closed = ui->root()->children().size();
    const auto popupOpen = [&] { return ui->root()->children().size() > closed; };

    // With the value box of the knob's context popup focused.
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string("in the value box: ") + XKeysymToString(k.keysym));
        moveToCentre(knob);
        button(Button3, true);
        button(Button3, false);
        ASSERT_TRUE(pumpUntil(focusedBox)) << "a right click opens the popup with its value box focused";
        EXPECT_TRUE(sameAnswers(k.character, k.virtualKey));
        heard.clear();
        key(k.keysym, true);
        key(k.keysym, false);
        EXPECT_TRUE(whole(k.keysym));
        // Closed again, its Escape as whole as any other key.
        if (focusedBox()) {
            heard.clear();
            key(XK_Escape, true);
            key(XK_Escape, false);
            EXPECT_TRUE(whole(XK_Escape));
        }
        if (popupOpen()) {
            // A still click beside it, on the knob (which tells the host nothing).
            const Rect r = knob.component->boundsInWindow();
            moveTo(r.centerX() - 3, r.centerY() - 3);
            button(Button1, true);
            button(Button1, false);
        }
        ASSERT_TRUE(pumpUntil([&] { return !popupOpen() && !focusedBox(); }));
        settle(450);
    }

    // With no value box focused.
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string("no value box: ") + XKeysymToString(k.keysym));
        ASSERT_FALSE(focusedBox());
        EXPECT_TRUE(sameAnswers(k.character, k.virtualKey));
        heard.clear();
        key(k.keysym, true);
        key(k.keysym, false);
        EXPECT_TRUE(whole(k.keysym));
    }
}

std::vector<std::string> productNames()
{
    return test::installedProducts();
}

INSTANTIATE_TEST_SUITE_P(Products, InstalledEditorInput, ::testing::ValuesIn(productNames()),
                         [](const auto& info) { return testName(info.param); });
INSTANTIATE_TEST_SUITE_P(FirstProduct, InstalledEditorKeys, ::testing::Values(productNames().front()),
                         [](const auto& info) { return testName(info.param); });

} // namespace
} // namespace corvid
