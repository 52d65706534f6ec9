#pragma once

#include "engine/formats/vst2/abi/Vst2Abi.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Editor;
class UI;
class UIWindowX11;
class Vst2;

// The VST2 editor: shows the instance's editor UI as an X11 child of the host's window
// and asks the host to follow the UI's size. Host's main thread only.
class Vst2Editor
{
public:
    explicit Vst2Editor(Vst2& instance);
    ~Vst2Editor();
    Vst2Editor(const Vst2Editor&) = delete;
    Vst2Editor& operator=(const Vst2Editor&) = delete;

    Vst2& getEffect() const { return instance; }
    // The pixels the editor draws (at the desktop's scale); always answers 1.
    int32_t getRect(vst2::ERect** rect);
    // parent: the host's X window id; 0 when there is none or the view cannot be shown.
    int32_t open(void* parent);
    void close();
    bool isOpen() const { return hostView != nullptr; }
    // Runs what our own main loop has ready (hosts call it from their idle calls).
    void idle();

    int32_t getLastWidth() const { return lastWidth; }
    int32_t getLastHeight() const { return lastHeight; }
    UIWindowX11& getWindow() const { return *window; }

private:
    // The UI takes the display's scale (only when shown: instances of a headless host never connect).
    void followDisplayScale();
    void reportSize();

    Vst2& instance;
    std::shared_ptr<Editor> editor;
    std::shared_ptr<UI> ui;
    std::unique_ptr<UIWindowX11> window;
    vst2::ERect rectangle{0, 0, 0, 0};
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    void* hostView = nullptr;
    std::shared_ptr<int> connections;
};

} // namespace corvid
