#pragma once

// Key and modifier numbers shared by the X11 view and the toolkit; free of Xlib.

namespace corvid {

// Key codes the toolkit understands (navigation and editing keys follow the common
// virtual-key numbering; 255..260 are its clipboard, selection and undo commands).
namespace KeyCodes {
constexpr int NoKey = 0; // any other key
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Return = 13;
constexpr int Escape = 27;
constexpr int Space = 32;
constexpr int End = 35;
constexpr int Home = 36;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
constexpr int Delete = 46;
constexpr int Paste = 255;
constexpr int Cut = 256;
constexpr int Copy = 257;
constexpr int SelectAll = 258;
constexpr int Undo = 259;
constexpr int Redo = 260;
} // namespace KeyCodes

// Modifier numbers: Command is Control here, Option is Alt.
namespace Modifiers {
constexpr int Shift = 0;
constexpr int Command = 1;
constexpr int Option = 2;
} // namespace Modifiers

} // namespace corvid
