// Opens the gain product's editor the way Linux hosts do: the VST3 view and the VST2
// editor opcodes, embedded in an X11 parent window the test creates; and the AAX view in a
// view container holding that window. Cases that need an X server skip when DISPLAY is not set
// (fail when the test command promised one).
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/ui/modules/UITiplet.h"
#include "formats/AaxTestHost.h"
#include "formats/Vst3TestHost.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Steinberg {
// Defines the interface ids that the frame compares in queryInterface. Each macro defines a static
// member, so it has to stand in the interface's own namespace and may appear only once in the
// linked program.
DEF_CLASS_IID(IPlugFrame)
namespace Linux {
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IRunLoop)
} // namespace Linux
} // namespace Steinberg

namespace corvid::test {
namespace {

using namespace Steinberg;
namespace fs = std::filesystem;

// A parent window on a connection of the test's own, as a host has.
class HostWindow
{
public:
    // With DISPLAY unset or empty, or a server that does not answer, `display` stays null and
    // available() says so. The other methods use the connection unchecked, so a test asks
    // available() before calling them.
    HostWindow()
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return;
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        // Selects the key events on the parent that waitForKey and keysWithin read back.
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, window);
        // Waits until the server has handled the requests above. The plug-in uses the window's id
        // from a connection of its own, and there the id would be unknown while these requests
        // were still queued here.
        XSync(display, False);
    }
    // Destroying the parent also destroys whatever children are still in it, so a test that
    // stopped early leaves no window behind.
    ~HostWindow()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    bool available() const { return display != nullptr; }

    // Lists the direct children as the server knows them at this moment. The list Xlib allocates
    // is copied and freed, so callers own a plain vector.
    std::vector<Window> children()
    {
        XSync(display, False);
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, window, &root, &parent, &list, &count)) {
            result.assign(list, list + count);
            XFree(list);
        }
        return result;
    }

    // Waits until the parent holds `count` children (the plug-in's connection flushes on its own time).
    bool waitForChildren(size_t count, const std::function<void()>& pump = {})
    {
        // Polls every 10 ms for up to three seconds. `pump` stands for the host's idle or timer
        // calls and may be left empty when the editor has to manage without them. The count must
        // match exactly: two children do not satisfy a wait for one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (pump)
                pump();
            if (children().size() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Asks the server and not the plug-in, so the answer is the size the child window really has,
    // in pixels and without its border.
    std::pair<unsigned, unsigned> sizeOf(Window child)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, child, &attributes);
        return {static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height)};
    }

    // 0xRRGGBB of one pixel of a window, or ~0 when it cannot be read.
    unsigned long pixelAt(Window child, int x, int y)
    {
        // Reads a 1 x 1 image, so its pixel sits at (0, 0) whatever x and y were. The mask drops
        // the unused top byte of a 32-bit pixel, and the failure value ~0 can therefore never
        // equal a colour. X requires the window to be viewable and the point to lie inside it.
        XImage* image = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }

    // An X window is known by a number. The plug-in interfaces take a pointer, so the number
    // itself travels as the pointer's value and is no address.
    void* parentHandle() const { return reinterpret_cast<void*>(window); }

    // A real press at (x, y) of `child`, a move straight up by `up` pixels in steps and a
    // release, through the X server's test extension, as a user's mouse makes them.
    void dragUp(Window child, int x, int y, int up, const std::function<void()>& pump)
    {
        // The test extension moves the real pointer in screen coordinates, so the child's point is
        // translated to the root window first.
        int rootX = 0, rootY = 0;
        Window ignored = 0;
        XTranslateCoordinates(display, child, DefaultRootWindow(display), x, y, &rootX, &rootY, &ignored);
        // Sends the queued events and gives the editor five pumped turns of 10 ms to take them in,
        // so that press, moves and release are not handled in one go. `pump` is called unchecked
        // here and must not be empty.
        auto settle = [&] {
            XFlush(display);
            for (int i = 0; i < 5; ++i) {
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        settle();
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        settle();
        // Screen y grows downwards, so moving up subtracts. For `up` = 60 the eight steps lie 7,
        // 15, 22, 30, 37, 45, 52 and 60 pixels above the press; multiplying before dividing makes
        // the last one exact.
        for (int step = 1; step <= 8; ++step) {
            XTestFakeMotionEvent(display, -1, rootX, rootY - step * up / 8, CurrentTime);
            settle();
        }
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        settle();
    }

    // The centre of the gain panel's decibel field (121 x 38 at 6, 6 in the content area under
    // the header), in window pixels at the panel's default scale.
    static std::pair<int, int> gainFieldCentre()
    {
        // The x centre is (6 + 60.5) * 1.5 = 99.75, cut to 99. The y centre has the header's
        // height added before scaling, since the field is placed in the content area below it.
        constexpr float scale = 1.5f;
        return {static_cast<int>((6 + 121 / 2.0f) * scale),
                static_cast<int>((UITiplet::headerHeight + 6 + 38 / 2.0f) * scale)};
    }

    // Presses and releases a key in the embedded child, as the X server delivers it to
    // the window that has the focus.
    void typeInto(Window child, KeySym key)
    {
        // The event goes to the child with propagation off, so the server does not hand it on to
        // the parent. A key that later shows up on the parent must have been passed on by the
        // editor, and the key tests rest on that.
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = display;
            event.xkey.window = child;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.time = CurrentTime;
            event.xkey.x = event.xkey.y = 5;
            event.xkey.same_screen = True;
            // Key events carry the keyboard's key code, not the symbol, so the symbol is looked up
            // in the server's current layout. waitForKey makes the same translation.
            event.xkey.keycode = XKeysymToKeycode(display, key);
            XSendEvent(display, child, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        XFlush(display);
    }

    // Waits for a key event of this type and key on the parent window.
    bool waitForKey(int type, KeySym key, const std::function<void()>& pump)
    {
        // Takes events of the wanted type alone from the queue and leaves the others, so a release
        // that arrives while the press is awaited is still there for the next call. Other keys of
        // the same type are dropped.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            XEvent event;
            while (XCheckTypedWindowEvent(display, window, type, &event))
                if (event.xkey.keycode == XKeysymToKeycode(display, key))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The key events (type, key) the parent window gets within `ms` milliseconds.
    std::vector<std::pair<int, KeySym>> keysWithin(int ms, const std::function<void()>& pump)
    {
        // Runs for the full time even after keys arrive, because its main use is to show that none
        // came. Events are removed as they are read, so a call also clears what was left from
        // before.
        std::vector<std::pair<int, KeySym>> keys;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            XEvent event;
            // Index 0 gives the key's symbol without Shift.
            while (XCheckWindowEvent(display, window, KeyPressMask | KeyReleaseMask, &event))
                keys.emplace_back(event.type, XLookupKeysym(&event.xkey, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return keys;
    }

    // A right click at (x, y) of `child` through the X server's test extension.
    void rightClick(Window child, int x, int y, const std::function<void()>& pump)
    {
        // Press and release leave in one flush, with no pumping between them as dragUp has. The
        // ten pumped turns after it, 100 ms in all, leave time for a popup to open.
        int rootX = 0, rootY = 0;
        Window ignored = 0;
        XTranslateCoordinates(display, child, DefaultRootWindow(display), x, y, &rootX, &rootY, &ignored);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display, Button3, True, CurrentTime);
        XTestFakeButtonEvent(display, Button3, False, CurrentTime);
        XFlush(display);
        for (int i = 0; i < 10; ++i) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Display* display = nullptr;
    Window window = 0;
};

// The host's frame as the view sees it. It keeps the sizes the view asks for and, when given a run
// loop, offers it through queryInterface, which is where a VST3 view on Linux looks for it.
class RecordingFrame : public IPlugFrame
{
public:
    explicit RecordingFrame(Linux::IRunLoop* loop = nullptr) : runLoop(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        // Without a run loop this query is answered with kNoInterface, and the tests that build a
        // plain frame see how the view manages on its own.
        if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = runLoop;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The frame lives on the test's stack, so counting references would mean nothing. The tests
    // call setFrame(nullptr) before the frame goes out of scope instead.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* rect) override
    {
        // The request is noted and accepted, but onSize is not called back as a full host would
        // do.
        resizes.push_back(*rect);
        return kResultOk;
    }

    Linux::IRunLoop* runLoop;
    std::vector<ViewRect> resizes;
};

// One scratch support folder linking the built engine, set before the engine is first loaded.
class EditorHost : public ::testing::Test
{
protected:
    // Runs once for each suite built on this fixture, while `support` and `library` are shared by
    // all of them. The folder is therefore made on the first run only, and later dlopen calls
    // return the library already loaded.
    static void SetUpTestSuite()
    {
        // The engine keeps the support folder it first saw: one folder serves the whole run
        // and goes when the process ends.
        static const struct SupportRemover
        {
            // Runs at process exit. The remover is constructed after `support`, so it is destroyed
            // first and the path is still valid here. remove_all deletes the link to the engine
            // bundle, not the bundle, and the error code keeps it from throwing.
            ~SupportRemover()
            {
                std::error_code ignored;
                if (!support.empty())
                    fs::remove_all(support, ignored);
            }
        } remover;
        if (support.empty()) {
            char pattern[] = "/tmp/corvid-editorhost-XXXXXX";
            // mkdtemp writes the chosen name over the XXXXXX, so the pattern has to be a writable
            // array.
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            support = pattern;
            fs::create_symlink(CORVID_ENGINE_BUNDLE, support / "CorvidCore.bundle");
            ::setenv("CORVID_SUPPORT_DIR", support.c_str(), 1);
        }
        const std::string engine = std::string(CORVID_ENGINE_BUNDLE) + "/Contents/x86_64-linux/CorvidCore.so";
        library = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
    }
    static inline fs::path support;
    static inline void* library = nullptr;
};

// Gives each test a fresh, initialised instance of one product with its controller. product() is
// virtual and is called from SetUp, where the override already applies, so the parameterised
// fixtures change nothing else.
class Vst3EditorHost : public EditorHost
{
protected:
    // The product's code, as its factory's entry point names it.
    virtual std::string product() const { return "wtgn"; }

    void SetUp() override
    {
        ASSERT_NE(library, nullptr);
        // For "wtgn" this asks for GetPluginFactory_wtgn: the engine has one entry point per
        // product.
        const std::string symbol = "GetPluginFactory_" + product();
        auto entry = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, symbol.c_str()));
        ASSERT_NE(entry, nullptr) << symbol;
        factory = entry();
        ASSERT_NE(factory, nullptr);
        PClassInfo ci;
        ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
        ASSERT_EQ(factory->createInstance(ci.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)),
                  kResultOk);
        ASSERT_EQ(component->initialize(&hostApplication), kResultOk);
        ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)),
                  kResultOk);
    }
    // Controller before component, and the component terminated before its last release. The null
    // checks also serve AViewOutlivingItsControllerStaysUsable, which releases both itself and
    // clears the pointers.
    void TearDown() override
    {
        if (controller)
            controller->release();
        if (component) {
            component->terminate();
            component->release();
        }
        if (factory)
            factory->release();
    }

    // The view comes with a reference the caller has to release.
    IPlugView* createView() { return controller->createView(Vst::ViewType::kEditor); }

    // A member, not a local, because the component gets its address in initialize and is
    // terminated only in TearDown.
    HostApplication hostApplication;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
};

TEST_F(Vst3EditorHost, CreatesAViewOnlyForTheEditorName)
{
    // The accepted name is "editor", so the first case differs in one capital and the last has one
    // character too many: the match is exact.
    for (const char* name : {"Editor", "", "editor2"})
        EXPECT_EQ(controller->createView(name), nullptr) << name;
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    view->release();
}

TEST_F(Vst3EditorHost, AcceptsOnlyX11WindowsAndRefusesANullParent)
{
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    // "X11EmbedWindowId" differs from the real type in the case of its last letter alone.
    for (const char* type : {"HWND", "NSView", "X11EmbedWindowId", ""})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << type;
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    // The parent is not null, so these refusals have to come from the type. 0x1234 names no window
    // of the test's, and the view must refuse before it uses it.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t{0x1234}), "HWND"), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t{0x1234}), nullptr), kResultFalse);
    // After the failed attempts the view must still count as not attached.
    EXPECT_EQ(view->removed(), kResultFalse);
    view->release();
}

TEST_F(Vst3EditorHost, TakesTheHostsSizeOnlyWithinItsLimits)
{
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_GT(size.getWidth(), 0);
    EXPECT_GT(size.getHeight(), 0);
    EXPECT_EQ(view->canResize(), kResultTrue);

    // Far too flat: the smallest scale the grip allows, as the constraint check says.
    ViewRect asked(0, 0, 1234, 77);
    // The check rewrites the rectangle it is given, so it works on a copy and `asked` keeps the
    // impossible 1234 x 77.
    ViewRect allowed = asked;
    ASSERT_EQ(view->checkSizeConstraint(&allowed), kResultOk);
    EXPECT_LT(allowed.getWidth(), size.getWidth());
    EXPECT_GT(allowed.getHeight(), asked.getHeight());
    // The raw size goes in, not the corrected one: a host that skips the check must end up with
    // the same size as one that made it.
    EXPECT_EQ(view->onSize(&asked), kResultOk);
    ViewRect after;
    view->getSize(&after);
    EXPECT_EQ(after.getWidth(), allowed.getWidth());
    EXPECT_EQ(after.getHeight(), allowed.getHeight());
    // The allowed size is one the check keeps.
    ViewRect again = allowed;
    // Running the check on its own result must change nothing, or a host that checks on every
    // mouse move would see the size creep.
    ASSERT_EQ(view->checkSizeConstraint(&again), kResultOk);
    EXPECT_EQ(again.getWidth(), allowed.getWidth());
    EXPECT_EQ(again.getHeight(), allowed.getHeight());
    EXPECT_EQ(view->onSize(&size), kResultOk);
    view->getSize(&after);
    EXPECT_EQ(after.getWidth(), size.getWidth());
    EXPECT_EQ(after.getHeight(), size.getHeight());
    view->release();
}

TEST_F(Vst3EditorHost, EmbedsAsAChildReportsItsSizeAndIsRemovedCleanly)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    RecordingFrame frame;
    view->setFrame(&frame);
    ViewRect size;
    view->getSize(&size);

    // The second round shows that a view can be attached again after removed(). Within a round,
    // attaching twice is refused and must not add a second child.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
        ASSERT_TRUE(host.waitForChildren(1));
        const Window child = host.children().front();
        EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));

        // A size the host had checked is the child's, and the view's own again after.
        ViewRect asked(0, 0, 300, 100);
        // `asked` now holds the size the view allows, and the child is compared with that, not
        // with 300 x 100.
        ASSERT_EQ(view->checkSizeConstraint(&asked), kResultOk);
        view->onSize(&asked);
        EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(asked.getWidth()), unsigned(asked.getHeight())));
        // Puts the first size back before the removal, so both rounds attach at the same size.
        view->onSize(&size);
        EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));

        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(host.waitForChildren(0));
    }
    // The size went to the frame once: the second attach found it unchanged.
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].getWidth(), size.getWidth());
    EXPECT_EQ(frame.resizes[0].getHeight(), size.getHeight());
    // The frame is a local of this test, so the view has to forget it before the scope ends.
    view->setFrame(nullptr);
    view->release();
}

// A product with a panel of its own opens it as a child of the host's window, at the size it
// announced before.
class AnnouncedSizeEditorHost : public Vst3EditorHost, public ::testing::WithParamInterface<const char*>
{
protected:
    // Vst3EditorHost::SetUp builds the entry point's name from this, so each parameter brings up
    // another product.
    std::string product() const override { return GetParam(); }
};

TEST_P(AnnouncedSizeEditorHost, OpensItsPanelAtTheSizeItAnnounces)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());

    IPlugView* view = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size;
    // Read before the view is attached. The child window is later compared with this size, because
    // a host makes room for the editor from it.
    view->getSize(&size);
    // 157 is the module frame's width at scale 1, the figure the panel tests multiply by their
    // scale.
    EXPECT_GT(size.getWidth(), 157) << "the module frame at its default scale";
    RecordingFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(host.waitForChildren(1));
    EXPECT_EQ(host.sizeOf(host.children().front()),
              std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(host.waitForChildren(0));
    view->setFrame(nullptr);
    view->release();
}

// With no name generator, the tests are numbered in the order of this list.
INSTANTIATE_TEST_SUITE_P(Products, AnnouncedSizeEditorHost,
                         ::testing::Values("wtgn", "wtha", "wtst", "wtcp", "wtlt", "wtgt", "wttr", "wtot", "wtvf", "wtla", "wtdt", "wtpd", "wtbc",
                                           "wtfi", "wtch", "wtph", "wtun", "wtfl", "wtvx", "wtrm", "wtfs", "wtdl", "wtrv", "wtdd", "wtrr",
                                           "wttg", "wtre", "wtqe", "wtcf", "wrvl", "wtps", "wtts"));

// The first window below `parent` (itself included) whose title is `title`, or 0.
Window windowTitled(Display* display, Window parent, const std::string& title)
{
    // Looks at `parent` first and then goes down through its children, depth first, stopping at
    // the first match. The property is read in 32-bit units, so 1024 allows titles of up to 4096
    // bytes. A window without the property yields null data and is passed over.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, parent, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success && data) {
        const bool match = std::string(reinterpret_cast<const char*>(data), count) == title;
        XFree(data);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *list = nullptr;
    unsigned n = 0;
    Window found = 0;
    // The server allocates no list for a window without children, hence the check before freeing.
    // The list is kept until the recursive calls below it are done.
    if (XQueryTree(display, parent, &root, &up, &list, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = windowTitled(display, list[i], title);
        if (list)
            XFree(list);
    }
    return found;
}

// A host restoring a state that a newer version of the product wrote: opening the editor
// opens the version-mismatch dialog in a window of its own, and closing that window leaves
// the instance handing the newer state back.
class NewerStateEditorHost : public Vst3EditorHost, public ::testing::WithParamInterface<const char*>
{
protected:
    std::string product() const override { return GetParam(); }
};

TEST_P(NewerStateEditorHost, OpensTheVersionMismatchDialogWithTheEditor)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());

    // The instance's own state with the state version (after the marker, the length and the
    // format word) one step on.
    MemoryStream own;
    ASSERT_EQ(component->getState(&own), kResultOk);
    std::string newer = own.data;
    // Makes sure the four bytes at offset 12 exist. Marker, length and format word take four bytes
    // each, so the version fills bytes 12 to 15.
    ASSERT_GE(newer.size(), 16u);
    int32_t version = 0;
    // Copied out and in with memcpy because the string's bytes need not be aligned for an int32_t.
    std::memcpy(&version, newer.data() + 12, sizeof version);
    ++version;
    std::memcpy(newer.data() + 12, &version, sizeof version);
    MemoryStream restored(newer);
    ASSERT_EQ(component->setState(&restored), kResultOk);

    const std::string title = "Incompatible plugin version";
    const Window root = DefaultRootWindow(host.display);
    // No such window may exist before the editor opens. This also rules out one left by an earlier
    // product, which the search from the root would find as well.
    EXPECT_EQ(windowTitled(host.display, root, title), Window(0));
    IPlugView* view = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Fires the host's timers and handlers before each look, since the dialog is opened and closed
    // by work done in those calls.
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            runLoop.fireAll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    Window dialog = 0;
    // The condition also stores the window it found. A missing dialog is reported with EXPECT, so
    // the test still goes on to remove and release the view.
    EXPECT_TRUE(waitFor([&] { return (dialog = windowTitled(host.display, root, title)) != 0; }))
        << "no dialog with the editor";
    if (dialog) {
        // What a window manager sends when the user closes it.
        XEvent e{};
        // The standard request to close: a WM_PROTOCOLS message in 32-bit format that carries the
        // WM_DELETE_WINDOW atom. With an empty event mask X delivers it to the client that created
        // the window, here the plug-in.
        e.xclient.type = ClientMessage;
        e.xclient.window = dialog;
        e.xclient.message_type = XInternAtom(host.display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(host.display, "WM_DELETE_WINDOW", False));
        XSendEvent(host.display, dialog, False, NoEventMask, &e);
        XFlush(host.display);
        EXPECT_TRUE(waitFor([&] { return windowTitled(host.display, root, title) == 0; })) << "the dialog stays";
    }
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    // Byte for byte the state with the raised version: the instance must not have written it anew
    // in its own version.
    EXPECT_EQ(saved.data, newer) << "closed, the dialog leaves the instance held";

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
}

// Covers the same product codes as the announced-size tests.
INSTANTIATE_TEST_SUITE_P(Products, NewerStateEditorHost,
                         ::testing::Values("wtgn", "wtha", "wtst", "wtcp", "wtlt", "wtgt", "wttr", "wtot", "wtvf", "wtla", "wtdt", "wtpd", "wtbc",
                                           "wtfi", "wtch", "wtph", "wtun", "wtfl", "wtvx", "wtrm", "wtfs", "wtdl", "wtrv", "wtdd", "wtrr",
                                           "wttg", "wtre", "wtqe", "wtcf", "wrvl", "wtps", "wtts"));

TEST_F(Vst3EditorHost, RunsOnTheHostsRunLoopWhileAttachedAndPassesOnKeys)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    view->setFrame(&frame);

    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Attaching registers one timer and one event handler with the loop the frame offered.
    EXPECT_EQ(runLoop.timers.size(), 1u);
    EXPECT_EQ(runLoop.handlers.size(), 1u) << "the X connection is watched by the host";
    ASSERT_TRUE(host.waitForChildren(1, [&] { runLoop.fireAll(); }));

    // Driven by the host's calls alone, the panel paints the product's colour (the
    // gain product's is 0x3CB1C9); the top-left corner is clear of the name text.
    const Window child = host.children().front();
    // Painting takes an unknown number of turns, so the pixel is polled for up to three seconds.
    // Nothing but fireAll lets the editor work here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (host.pixelAt(child, 2, 2) != 0x3CB1C9 && std::chrono::steady_clock::now() < end) {
        runLoop.fireAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.pixelAt(child, 2, 2), 0x3CB1C9u);

    // The panel takes no keys: the host's window gets them, so its shortcuts keep working
    // while the editor has the focus.
    for (const KeySym key : {KeySym{XK_a}, KeySym{XK_space}, KeySym{XK_F5}}) {
        // The parent sees these keys only if the panel hands them on, because typeInto sends them
        // to the child without propagation. The release must follow as well, or the host would
        // take the key as held down.
        host.typeInto(child, key);
        EXPECT_TRUE(host.waitForKey(KeyPress, key, [&] { runLoop.fireAll(); })) << key;
        EXPECT_TRUE(host.waitForKey(KeyRelease, key, [&] { runLoop.fireAll(); })) << key;
    }

    EXPECT_EQ(view->removed(), kResultOk);
    // The run loop is a local of the test. A timer or handler still registered after removed()
    // would be called on an editor that has gone.
    EXPECT_TRUE(runLoop.timers.empty());
    EXPECT_TRUE(runLoop.handlers.empty());
    EXPECT_TRUE(host.waitForChildren(0));
    view->setFrame(nullptr);
    view->release();
}

TEST_F(Vst3EditorHost, ADragOnTheGainFieldChangesTheGainTheHostSees)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    int gainIndex = -1;
    Vst::ParamID gainId = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        // Compares the whole title, so a longer one that merely contains "Gain" is not taken.
        if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == u"Gain") {
            gainIndex = i;
            gainId = info.id;
        }
    }
    ASSERT_GE(gainIndex, 0);
    RecordingHandler handler;
    // Keeps the controller's edit calls in order, each with a one-letter kind and the parameter's
    // id. The id matters, since other parameters may report edits too.
    controller->setComponentHandler(&handler);
    const double before = controller->getParamNormalized(gainId);

    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    auto pump = [&] { runLoop.fireAll(); };
    ASSERT_TRUE(host.waitForChildren(1, pump));
    const auto [x, y] = HostWindow::gainFieldCentre();
    // Upwards must raise the value, which the comparison with `before` checks without fixing how
    // far 60 pixels go.
    host.dragUp(host.children().front(), x, y, 60, pump);

    EXPECT_GT(controller->getParamNormalized(gainId), before);
    // One edit of the Gain: begin, values, end.
    std::string gainCalls;
    for (const auto& call : handler.calls)
        if (call.id == gainId)
            gainCalls += call.kind;
    // The shortest string that passes is "bpe". A longer drag gives more values, as in "bpppe",
    // and the first value has to come straight after the begin.
    ASSERT_GE(gainCalls.size(), 3u) << gainCalls;
    EXPECT_EQ(gainCalls.front(), 'b');
    EXPECT_EQ(gainCalls.back(), 'e');
    EXPECT_EQ(gainCalls.find('p'), 1u);

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    // The handler is a local, while the controller lives on until TearDown, so it is detached
    // here.
    controller->setComponentHandler(nullptr);
}

TEST_F(Vst3EditorHost, AViewOutlivingItsControllerStaysUsable)
{
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    // Hosts may drop the controller and component while they still hold the view. Clearing the
    // pointers keeps TearDown from releasing them a second time.
    controller->release();
    controller = nullptr;
    component->terminate();
    component->release();
    component = nullptr;
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_GT(size.getWidth(), 0);

    // Its ticks still reach the instance's synchroniser.
    HostWindow host;
    // The size checks above need no X server, so without one the test ends there and is not
    // skipped.
    if (host.available()) {
        RecordingRunLoop runLoop;
        RecordingFrame frame(&runLoop);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        for (int i = 0; i < 5; ++i) {
            // Five rounds of waiting and firing let timer work fall due on a view whose component
            // has already been terminated.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            runLoop.fireAll();
        }
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    view->release();
}

TEST_F(Vst3EditorHost, ReleasingAnAttachedViewRemovesItsChild)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(host.waitForChildren(1));
    // Released without removed() first, so dropping the last reference has to close the child
    // window by itself.
    view->release();
    EXPECT_TRUE(host.waitForChildren(0));
}

// ---------------------------------------------------------------------------------------

// What the VST2 host heard: (opcode, index, value) of every edit call.
struct Vst2EditCall
{
    int32_t opcode;
    int32_t index;
    float value;
};
// The host callback is a plain function with no link to the running test, so all instances write
// to this one list. A test that reads it clears it first.
std::vector<Vst2EditCall>& vst2EditCalls()
{
    static std::vector<Vst2EditCall> calls;
    return calls;
}

// Stands in for the whole host: it records edit calls, reports VST 2.4 as 2400 and answers 0 to
// the rest. It uses neither the effect nor the data pointer, so it can also be called before the
// entry point has returned.
intptr_t vst2HostCallback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    if (opcode == vst2::audioMasterAutomate || opcode == vst2::audioMasterBeginEdit
        || opcode == vst2::audioMasterEndEdit)
        vst2EditCalls().push_back({opcode, index, opt});
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

class Vst2EditorHost : public EditorHost
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library, nullptr);
        auto entry = reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(::dlsym(library, "VSTPluginMain_wtgn"));
        // An engine without this entry skips the VST2 tests; it does not fail them.
        if (!entry)
            GTEST_SKIP() << "the engine has no VST2 entry for the gain product";
        effect = entry(&vst2HostCallback);
        ASSERT_NE(effect, nullptr);
        dispatch(vst2::effOpen);
    }
    // effClose ends the instance, so a test that sends it itself sets `effect` to null afterwards.
    void TearDown() override
    {
        if (effect)
            dispatch(vst2::effClose);
    }
    // The defaults let a call name just the arguments its opcode uses.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    vst2::AEffect* effect = nullptr;
};

TEST_F(Vst2EditorHost, OffersAnEditorOfFixedSize)
{
    EXPECT_TRUE(effect->flags & vst2::effFlagsHasEditor);
    char dpi[] = "supportsViewDpiScaling";
    EXPECT_EQ(dispatch(vst2::effCanDo, 0, 0, dpi), 1);
    // The plug-in writes a pointer to a rectangle of its own here, so the host passes the address
    // of a pointer and frees nothing.
    vst2::ERect* rect = nullptr;
    EXPECT_EQ(dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_GT(rect->right, 0);
    EXPECT_GT(rect->bottom, 0);
    // A null address must be tolerated, with the same answer as the real request.
    EXPECT_EQ(dispatch(vst2::effEditGetRect, 0, 0, nullptr), 1);
}

TEST_F(Vst2EditorHost, RefusesToOpenWithoutAParent)
{
    // The refused open must leave no editor behind: closing still answers 1, and idle has nothing
    // to do and answers 0.
    EXPECT_EQ(dispatch(vst2::effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(vst2::effEditClose), 1);
    EXPECT_EQ(dispatch(vst2::effEditIdle), 0);
}

TEST_F(Vst2EditorHost, OpensClosesAndOpensAgainAsAChild)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    vst2::ERect* rect = nullptr;
    dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    // Kept as numbers, since the rectangle belongs to the plug-in and could change once the editor
    // opens.
    const auto expected = std::make_pair(unsigned(rect->right - rect->left), unsigned(rect->bottom - rect->top));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(dispatch(vst2::effEditOpen, 0, 0, host.parentHandle()), 1);
        // VST2 gives the editor no run loop, so the idle opcode is what drives it while the test
        // waits.
        ASSERT_TRUE(host.waitForChildren(1, [&] { dispatch(vst2::effEditIdle); }));
        const Window child = host.children().front();
        EXPECT_EQ(host.sizeOf(child), expected);
        // The host's idle calls alone get the panel painted in the product's colour.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (host.pixelAt(child, 2, 2) != 0x3CB1C9 && std::chrono::steady_clock::now() < end) {
            dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(host.pixelAt(child, 2, 2), 0x3CB1C9u);
        dispatch(53); // the old idle call pumps too
        EXPECT_EQ(dispatch(vst2::effEditClose), 1);
        EXPECT_TRUE(host.waitForChildren(0));
    }
    // Closing the instance with its editor open takes the child away.
    ASSERT_EQ(dispatch(vst2::effEditOpen, 0, 0, host.parentHandle()), 1);
    ASSERT_TRUE(host.waitForChildren(1));
    // Closes the instance directly, with no effEditClose before it.
    dispatch(vst2::effClose);
    effect = nullptr;
    EXPECT_TRUE(host.waitForChildren(0));
}

// The products with panels of their own open them through both formats' editor calls: the
// frame's colour strip across the top, the host's size kept, closed and opened again cleanly.
struct PanelProduct
{
    // Completes the entry points' names and names the product's settings file.
    const char* id;
    unsigned long colour; // 0xRRGGBB of the frame's strip
};

// Each case is one product at one stored scale. The fixture only prepares the settings file; the
// tests create the instance themselves, so the scale is already on disk when the product reads it.
class PanelEditorHost : public EditorHost, public ::testing::WithParamInterface<std::tuple<PanelProduct, float>>
{
protected:
    static const PanelProduct& product() { return std::get<0>(GetParam()); }
    static float scale() { return std::get<1>(GetParam()); }
    void SetUp() override
    {
        // The frame's scale as the user last left it, in the product's settings.
        std::ofstream settings(support / (std::string(product().id) + ".conf"), std::ios::trunc);
        // Gives for example {"scale": 2} in wtgn.conf. The folder is shared by the whole run, so
        // the file is overwritten for each case, and it is closed and flushed when SetUp returns.
        settings << "{\"scale\": " << scale() << "}";
    }
    // The caller names the function type and gets null when the engine lacks that symbol.
    template <typename Entry>
    Entry entry(const char* prefix)
    {
        return reinterpret_cast<Entry>(::dlsym(library, (std::string(prefix) + product().id).c_str()));
    }
    // Pumps until the child's top strip shows the product's colour.
    static bool showsStrip(HostWindow& host, Window child, const std::function<void()>& pump)
    {
        // Looks at two points in the middle column: row 1 must have the product's colour and row
        // 12 must not. It pumps before the first look, so a panel painted at once needs no wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        const int middle = int(host.sizeOf(child).first / 2);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            // A strip, not a panel filled with the colour as the parameter list is.
            if (host.pixelAt(child, middle, 1) == product().colour && host.pixelAt(child, middle, 12) != product().colour)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_P(PanelEditorHost, Vst3ViewShowsThePanelAndIsRemovedCleanly)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    ASSERT_NE(library, nullptr);
    auto getFactory = entry<IPluginFactory* (*)()>("GetPluginFactory_");
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
    HostApplication hostApplication;
    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(ci.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    ASSERT_EQ(component->initialize(&hostApplication), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    {
        // The inner scope ends the frame and the run loop after the view has let them go and
        // before the instance itself is released.
        IPlugView* view = controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        RecordingRunLoop runLoop;
        RecordingFrame frame(&runLoop);
        view->setFrame(&frame);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
            ASSERT_TRUE(host.waitForChildren(1, [&] { runLoop.fireAll(); }));
            // Attached, the frame takes the stored scale: the module frame, not the 400-unit
            // parameter list.
            ViewRect size;
            ASSERT_EQ(view->getSize(&size), kResultOk);
            // 157 units give 157 pixels at scale 1 and 314 at scale 2.
            EXPECT_EQ(size.getWidth(), int32(std::lround(157 * scale())));
            const Window child = host.children().front();
            EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));
            EXPECT_TRUE(showsStrip(host, child, [&] { runLoop.fireAll(); }))
                << std::hex << host.pixelAt(child, int(host.sizeOf(child).first / 2), 1);
            ViewRect asked(0, 0, 300, 100);
            ASSERT_EQ(view->checkSizeConstraint(&asked), kResultOk);
            view->onSize(&asked);
            EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(asked.getWidth()), unsigned(asked.getHeight())));
            // Restores the stored-scale size, because the second round compares the width with it
            // again.
            view->onSize(&size);
            EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));
            EXPECT_EQ(view->removed(), kResultOk);
            EXPECT_TRUE(host.waitForChildren(0));
        }
        view->setFrame(nullptr);
        view->release();
    }
    // The queried controller goes first, then the component is terminated and released, and the
    // factory that made it goes last.
    controller->release();
    component->terminate();
    component->release();
    factory->release();
}

TEST_P(PanelEditorHost, Vst2EditorShowsThePanelAndClosesCleanly)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    ASSERT_NE(library, nullptr);
    auto main = entry<vst2::AEffect* (*)(vst2::HostCallback)>("VSTPluginMain_");
    if (!main)
        GTEST_SKIP() << "no VST2 entry";
    vst2::AEffect* effect = main(&vst2HostCallback);
    ASSERT_NE(effect, nullptr);
    // Passes index 0 each time, as none of the opcodes sent here uses it.
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0);
    };
    dispatch(vst2::effOpen);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(dispatch(vst2::effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const auto expected = std::make_pair(unsigned(rect->right - rect->left), unsigned(rect->bottom - rect->top));
    // Checked before the editor opens: under VST2 the rectangle already has to reflect the stored
    // scale, while the VST3 test reads the size after attaching.
    EXPECT_EQ(expected.first, unsigned(std::lround(157 * scale())));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dispatch(vst2::effEditOpen, 0, host.parentHandle()), 1);
        ASSERT_TRUE(host.waitForChildren(1, [&] { dispatch(vst2::effEditIdle); }));
        const Window child = host.children().front();
        EXPECT_EQ(host.sizeOf(child), expected);
        EXPECT_TRUE(showsStrip(host, child, [&] { dispatch(vst2::effEditIdle); }));
        EXPECT_EQ(dispatch(vst2::effEditClose), 1);
        EXPECT_TRUE(host.waitForChildren(0));
    }
    dispatch(vst2::effClose);
}

// Combine runs each product at both scales. The colour belongs to the product, so it is listed
// beside the code and not derived.
INSTANTIATE_TEST_SUITE_P(Products, PanelEditorHost,
                         ::testing::Combine(::testing::Values(PanelProduct{"wtgn", 0x3CB1C9}, PanelProduct{"wtha", 0x3D8C30},
                                                              PanelProduct{"wtst", 0x993C84}, PanelProduct{"wtcp", 0xB9553B},
                                                              PanelProduct{"wtlt", 0xDD4247}, PanelProduct{"wtgt", 0x99943C},
                                                              PanelProduct{"wttr", 0x446799},
                                                              PanelProduct{"wtot", 0xD35324}, PanelProduct{"wtvf", 0x6AB107},
                                                              PanelProduct{"wtla", 0xB40D66}, PanelProduct{"wtdt", 0xBC1A0B},
                                                              PanelProduct{"wtpd", 0xBD1F4C}, PanelProduct{"wtbc", 0xAE6820},
                                                              PanelProduct{"wtfi", 0xC6B428}, PanelProduct{"wtch", 0x5665AD},
                                                              PanelProduct{"wtph", 0x8955B7}, PanelProduct{"wtun", 0x316283},
                                                              PanelProduct{"wtfl", 0x008B78}, PanelProduct{"wtrm", 0x6A4EFF},
                                                              PanelProduct{"wtfs", 0xD45523}, PanelProduct{"wtdl", 0xA4A8B1},
                                                              PanelProduct{"wtrv", 0xB566C4}, PanelProduct{"wtdd", 0x8899CC},
                                                              PanelProduct{"wtrr", 0x008478}, PanelProduct{"wttg", 0x5A7E51},
                                                              PanelProduct{"wtre", 0x5260DD},
                                                              PanelProduct{"wtqe", 0x98A4EE},
                                                              PanelProduct{"wtcf", 0x008E42},
                                                              PanelProduct{"wtps", 0x669500},
                                                              PanelProduct{"wtts", 0xB47E6D}),
                                            ::testing::Values(1.0f, 2.0f)),
                         [](const auto& info) {
                             // Builds names such as wtgn_scale1 and wtgn_scale2. Telling the two
                             // apart with "> 1" works for this pair of scales; a further one would
                             // need its own suffix to stay unique.
                             std::string name = std::get<0>(info.param).id;
                             name += std::get<1>(info.param) > 1 ? "_scale2" : "_scale1";
                             return name;
                         });

// Products with a skinned window of their own open it through both formats, not the parameter
// list nor a module frame: its size at the stored scale, closed and opened again.
struct OwnWindow
{
    // Used for the entry points' names and the settings file, as in PanelProduct.
    const char* id;
    unsigned width, height; // at scale 1
    // A size the settings hold ("width", "height" in units), which the window opens at; 0: none.
    unsigned storedWidth = 0, storedHeight = 0;
};

// Works like PanelEditorHost, but the expected result is a whole window size taken from the
// parameter, or from the settings when they store one, instead of a coloured strip.
class OwnWindowEditorHost : public EditorHost, public ::testing::WithParamInterface<std::tuple<OwnWindow, float>>
{
protected:
    static float scale() { return std::get<1>(GetParam()); }
    static const OwnWindow& product() { return std::get<0>(GetParam()); }
    void SetUp() override
    {
        std::ofstream settings(support / (std::string(product().id) + ".conf"), std::ios::trunc);
        settings << "{\"scale\": " << scale();
        // The size is written only for cases that have one, for example {"scale": 1, "width":
        // 1010, "height": 640}. The other cases leave the keys out, so the window opens at its
        // usual size.
        if (product().storedWidth > 0)
            settings << ", \"width\": " << product().storedWidth << ", \"height\": " << product().storedHeight;
        settings << "}";
    }
    template <typename Entry>
    Entry entry(const char* prefix)
    {
        return reinterpret_cast<Entry>(::dlsym(library, (std::string(prefix) + product().id).c_str()));
    }
    // A stored size takes the place of the normal one and is scaled the same way. 600 x 150 at
    // scale 1.5 gives 900 x 225; 1010 x 640 at scale 1 stays as it is.
    static std::pair<unsigned, unsigned> windowSize()
    {
        const bool stored = product().storedWidth > 0;
        const unsigned width = stored ? product().storedWidth : product().width;
        const unsigned height = stored ? product().storedHeight : product().height;
        return {unsigned(std::lround(width * scale())), unsigned(std::lround(height * scale()))};
    }
    // Pumps until `done` holds, for at most three seconds.
    static bool waitFor(const std::function<bool()>& done)
    {
        // `done` has to do its own pumping. It is asked once more after the deadline, so a
        // condition met during the last sleep still counts.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST_P(OwnWindowEditorHost, Vst3ViewShowsTheWindowAtItsStoredScale)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    ASSERT_NE(library, nullptr);
    auto getFactory = entry<IPluginFactory* (*)()>("GetPluginFactory_");
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
    HostApplication hostApplication;
    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(ci.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    ASSERT_EQ(component->initialize(&hostApplication), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    {
        IPlugView* view = controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        RecordingRunLoop runLoop;
        RecordingFrame frame(&runLoop);
        view->setFrame(&frame);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
            ASSERT_TRUE(host.waitForChildren(1, [&] { runLoop.fireAll(); }));
            ViewRect size;
            ASSERT_EQ(view->getSize(&size), kResultOk);
            // The view must report the right size as soon as it is attached, while the child
            // window gets time to reach it in the wait below.
            EXPECT_EQ(std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())), windowSize());
            EXPECT_EQ(view->canResize(), kResultTrue);
            const Window child = host.children().front();
            EXPECT_TRUE(waitFor([&] {
                runLoop.fireAll();
                return host.sizeOf(child) == windowSize();
            }));
            EXPECT_EQ(view->removed(), kResultOk);
            EXPECT_TRUE(host.waitForChildren(0));
        }
        view->setFrame(nullptr);
        view->release();
    }
    controller->release();
    component->terminate();
    component->release();
    factory->release();
}

TEST_P(OwnWindowEditorHost, Vst2EditorShowsTheWindowAndClosesCleanly)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    ASSERT_NE(library, nullptr);
    auto main = entry<vst2::AEffect* (*)(vst2::HostCallback)>("VSTPluginMain_");
    if (!main)
        GTEST_SKIP() << "no VST2 entry";
    vst2::AEffect* effect = main(&vst2HostCallback);
    ASSERT_NE(effect, nullptr);
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, 0);
    };
    dispatch(vst2::effOpen);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dispatch(vst2::effEditOpen, 0, host.parentHandle()), 1);
        ASSERT_TRUE(host.waitForChildren(1, [&] { dispatch(vst2::effEditIdle); }));
        const Window child = host.children().front();
        // The window may need some idle calls to reach its size, so the rectangle is read only
        // after this wait.
        EXPECT_TRUE(waitFor([&] {
            dispatch(vst2::effEditIdle);
            return host.sizeOf(child) == windowSize();
        })) << host.sizeOf(child).first << " x " << host.sizeOf(child).second;
        vst2::ERect* rect = nullptr;
        ASSERT_EQ(dispatch(vst2::effEditGetRect, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(std::make_pair(unsigned(rect->right - rect->left), unsigned(rect->bottom - rect->top)), windowSize());
        EXPECT_EQ(dispatch(vst2::effEditClose), 1);
        EXPECT_TRUE(host.waitForChildren(0));
    }
    dispatch(vst2::effClose);
}

// The saturator's background is 500 x 300; the dispersion window is 600 x 150. A window opens
// no wider than the screen takes (the window tests' screen is 1280 pixels wide), so the
// dispersion window is stored at 1.5 at most here; tests/ui/editor/RavelonWindow_test.cpp
// checks a stored scale too large for the screen.
std::string ownWindowName(const ::testing::TestParamInfo<std::tuple<OwnWindow, float>>& info)
{
    // Writes the scale in tenths, since a test name may not contain a dot: 1.5 gives wrvl_scale15
    // and 1 gives wrvl_scale10.
    return std::string(std::get<0>(info.param).id) + "_scale" +
           std::to_string(std::lround(std::get<1>(info.param) * 10.0f));
}
// The graphic EQ's large window is 950 x 600: only scale 1 fits this screen (the editor-scale
// suite has a larger one).
INSTANTIATE_TEST_SUITE_P(GraphicEq, OwnWindowEditorHost,
                         ::testing::Combine(::testing::Values(OwnWindow{"wtge", 950, 600}), ::testing::Values(1.0f)),
                         ownWindowName);
// At scale 2 this window is 1000 x 600. The fixture is instantiated several times, so each
// instantiation needs a prefix of its own.
INSTANTIATE_TEST_SUITE_P(Scales, OwnWindowEditorHost,
                         ::testing::Combine(::testing::Values(OwnWindow{"wtvx", 500, 300}),
                                            ::testing::Values(1.0f, 2.0f)),
                         ownWindowName);
INSTANTIATE_TEST_SUITE_P(WideScales, OwnWindowEditorHost,
                         ::testing::Combine(::testing::Values(OwnWindow{"wrvl", 600, 150}),
                                            ::testing::Values(1.0f, 1.5f)),
                         ownWindowName);
// The parametric EQ's large window is 950 x 600: only scale 1 fits the screen.
INSTANTIATE_TEST_SUITE_P(ParametricEq, OwnWindowEditorHost,
                         ::testing::Combine(::testing::Values(OwnWindow{"wpeq", 950, 600}), ::testing::Values(1.0f)),
                         ownWindowName);
// Both equalisers' windows open, and open again, at the size their settings hold.
INSTANTIATE_TEST_SUITE_P(StoredSize, OwnWindowEditorHost,
                         ::testing::Combine(::testing::Values(OwnWindow{"wpeq", 950, 600, 1010, 640},
                                                              OwnWindow{"wtge", 950, 600, 1040, 660}),
                                            ::testing::Values(1.0f)),
                         ownWindowName);

TEST_F(Vst2EditorHost, ADragOnTheGainFieldChangesTheGainTheHostSees)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    int gainIndex = -1;
    for (int32_t i = 0; i < effect->numParams; ++i) {
        // Zeroed before each request, so a name the plug-in does not fill in compares as empty and
        // not as the one before.
        char name[64] = {};
        dispatch(vst2::effGetParamName, i, 0, name);
        if (std::string(name) == "Gain")
            gainIndex = i;
    }
    ASSERT_GE(gainIndex, 0);
    const float before = effect->getParameter(effect, gainIndex);
    // The list is shared by the whole run and may hold edits from earlier tests.
    vst2EditCalls().clear();

    ASSERT_EQ(dispatch(vst2::effEditOpen, 0, 0, host.parentHandle()), 1);
    auto idle = [&] { dispatch(vst2::effEditIdle); };
    ASSERT_TRUE(host.waitForChildren(1, idle));
    const auto [x, y] = HostWindow::gainFieldCentre();
    host.dragUp(host.children().front(), x, y, 60, idle);
    // Translates the recorded opcodes for the gain's index into the letters the VST3 test uses: b
    // for begin, p for a value, e for end. It is rebuilt on each call, so the loop below sees
    // edits as they come in.
    const auto gainCalls = [&] {
        std::string kinds;
        for (const auto& call : vst2EditCalls())
            if (call.index == gainIndex)
                kinds += call.opcode == vst2::audioMasterBeginEdit ? 'b' : call.opcode == vst2::audioMasterEndEdit ? 'e' : 'p';
        return kinds;
    };
    // On a busy machine the release can reach the editor some idle calls later.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Goes on idling until the end of the edit has been recorded, at most three seconds.
    while (gainCalls().find('e') == std::string::npos && std::chrono::steady_clock::now() < end) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    EXPECT_GT(effect->getParameter(effect, gainIndex), before);
    const std::string kinds = gainCalls();
    ASSERT_GE(kinds.size(), 3u) << kinds;
    EXPECT_EQ(kinds.front(), 'b');
    EXPECT_EQ(kinds.back(), 'e');
    // The first value comes straight after the begin; "bpe" is the least that passes.
    EXPECT_EQ(kinds.find('p'), 1u);
    EXPECT_EQ(dispatch(vst2::effEditClose), 1);
}

TEST_F(Vst2EditorHost, PassesTheKeysItDoesNotTakeToTheHostWindow)
{
    HostWindow host;
    if (!host.available())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(dispatch(vst2::effEditOpen, 0, 0, host.parentHandle()), 1);
    auto idle = [&] { dispatch(vst2::effEditIdle); };
    ASSERT_TRUE(host.waitForChildren(1, idle));
    const Window child = host.children().front();
    // Return is passed on here because no text box is open.
    // KeysTheValueBoxTakesReachTheHostNeitherPressedNorReleased covers the other case.
    for (const KeySym key : {KeySym{XK_a}, KeySym{XK_Return}}) {
        host.typeInto(child, key);
        EXPECT_TRUE(host.waitForKey(KeyPress, key, idle)) << key;
        EXPECT_TRUE(host.waitForKey(KeyRelease, key, idle)) << key;
    }
    EXPECT_EQ(dispatch(vst2::effEditClose), 1);
}

// The value box of the field's context popup takes what is typed into it, Return included:
// the host hears neither those presses nor their releases. Once the box has gone, keys pass
// to the host whole again.
TEST_F(Vst2EditorHost, KeysTheValueBoxTakesReachTheHostNeitherPressedNorReleased)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    ASSERT_EQ(dispatch(vst2::effEditOpen, 0, 0, host.parentHandle()), 1);
    auto idle = [&] { dispatch(vst2::effEditIdle); };
    ASSERT_TRUE(host.waitForChildren(1, idle));
    const Window child = host.children().front();
    const auto [x, y] = HostWindow::gainFieldCentre();
    host.rightClick(child, x, y, idle);
    // Clears keys that may already be queued on the parent and gives the popup another 100 ms.
    host.keysWithin(100, idle);

    // Return comes last because it finishes the entry. Its release then arrives when the box may
    // already be gone, and it must still be kept from the host, which never saw the press.
    for (const KeySym key : {KeySym{XK_1}, KeySym{XK_BackSpace}, KeySym{XK_Return}}) {
        host.typeInto(child, key);
        EXPECT_EQ(host.keysWithin(250, idle), (std::vector<std::pair<int, KeySym>>{})) << XKeysymToString(key);
    }
    // With the box closed, the same key must now reach the host as a press followed by its
    // release, and nothing else.
    host.typeInto(child, XK_Return);
    EXPECT_EQ(host.keysWithin(250, idle),
              (std::vector<std::pair<int, KeySym>>{{KeyPress, XK_Return}, {KeyRelease, XK_Return}}));
    EXPECT_EQ(dispatch(vst2::effEditClose), 1);
}

// ---------------------------------------------------------------------------------------

class AaxEditorHost : public EditorHost
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library, nullptr);
        auto entry = reinterpret_cast<aax::ACFRegisterPluginFunction>(::dlsym(library, "ACFRegisterPlugin_wtgn"));
        ASSERT_NE(entry, nullptr);
        // Opens a session on the product's registration entry; the editor object and the effect it
        // works on both come from it.
        session = std::make_unique<aaxhost::EffectSession>(entry);
        ASSERT_EQ(session->open(), aax::AAX_SUCCESS);
        object = session->effect->creator(aax::kProcPtrCreateEffectGui)();
        ASSERT_NE(object, nullptr);
        void* found = nullptr;
        // The query adds a reference, so `object` and `gui` each hold one on the editor and both
        // have to be released.
        ASSERT_EQ(object->QueryInterface(aax::IID_IAAXEffectGUI, &found), aax::kAcfOk);
        gui = static_cast<aax::AAX_IACFEffectGUI*>(found);
        ASSERT_EQ(gui->Initialize(session->object), aax::AAX_SUCCESS);
    }
    // Undoes SetUp in reverse: the view is uninitialised and released before the session, whose
    // object it was initialised with.
    void TearDown() override
    {
        if (gui) {
            gui->Uninitialize();
            gui->Release();
        }
        if (object)
            object->Release();
        session.reset();
    }

    std::unique_ptr<aaxhost::EffectSession> session;
    aax::IACFUnknown* object = nullptr;
    aax::AAX_IACFEffectGUI* gui = nullptr;
};

TEST_F(AaxEditorHost, EmbedsInTheContainersViewAtItsOwnSizeAndLeavesWithIt)
{
    HostWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    aaxhost::FakeViewContainer container;
    // The container hands over the parent as a number, the X window's id.
    container.nativeView = static_cast<uintptr_t>(host.window);
    for (int round = 0; round < 2; ++round) {
        // Setting a container opens the editor in its window and setting null closes it, so each
        // round is one open and close.
        ASSERT_EQ(gui->SetViewContainer(&container), aax::AAX_SUCCESS);
        ASSERT_TRUE(host.waitForChildren(1));
        aax::AAX_Point size;
        ASSERT_EQ(gui->GetViewSize(&size), aax::AAX_SUCCESS);
        // The display's scale is 1 here: points are pixels.
        EXPECT_EQ(host.sizeOf(host.children().front()),
                  std::make_pair(static_cast<unsigned>(size.horz), static_cast<unsigned>(size.vert)));
        ASSERT_EQ(gui->SetViewContainer(nullptr), aax::AAX_SUCCESS);
        EXPECT_TRUE(host.waitForChildren(0));
        // A count of zero shows that the view gave back each reference it took on the container,
        // which is a local of this test.
        EXPECT_EQ(container.references, 0);
    }
    // Releasing the view with its container still set takes the child away.
    ASSERT_EQ(gui->SetViewContainer(&container), aax::AAX_SUCCESS);
    ASSERT_TRUE(host.waitForChildren(1));
    // Both references are dropped without Uninitialize or an empty container first. The pointers
    // are cleared so that TearDown leaves them alone.
    gui->Release();
    gui = nullptr;
    object->Release();
    object = nullptr;
    EXPECT_TRUE(host.waitForChildren(0));
    EXPECT_EQ(container.references, 0);
}

} // namespace
} // namespace corvid::test
