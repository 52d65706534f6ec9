#pragma once

#include <string>

namespace corvid {

// The plain-text clipboard: the X CLIPBOARD selection as UTF8_STRING. Main thread only.

// The clipboard's text; empty when there is none, it is not text, or its owner does
// not answer within a second.
std::wstring getClipboardText();

// Takes the CLIPBOARD selection with `text`; true when the server made us its owner.
// The text is served to other clients until another one takes the selection.
bool setClipboardText(const std::wstring& text);

} // namespace corvid
