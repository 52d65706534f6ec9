#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace corvid {

// Length-prefixed strings used inside the engine's binary formats: a signed
// 32-bit byte count in host byte order, then the bytes (wide strings as UTF-8).
// Readers treat a negative count, or one the stream cannot supply, as a corrupt
// stream: failbit is set and the result is empty.
void writeString(const std::string& text, std::ostream& out);
std::string readString(std::istream& in);
void writeWideString(const std::wstring& text, std::ostream& out);
std::wstring readWideString(std::istream& in);

} // namespace corvid
