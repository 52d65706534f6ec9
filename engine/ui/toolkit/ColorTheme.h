#pragma once

#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>

namespace corvid {

// Reads the user's colour theme, "colors.conf" in the support folder (a JSON object
// whose members are palette entry names with RRGGBB values), into the palette, then
// recomputes disabledColorMatrix and merges the theme's sheet into defaultStyleSheet.
// Every load starts from the compiled-in colours: entries the file lacks or gets
// wrong keep them. A missing file is the usual case and says nothing; a file that is
// too large, unreadable or no JSON object, and entries that are unknown or no colour,
// are reported in one log line. Never throws. Run by the library start-up, before any
// editor exists.
void loadColorTheme();

enum class ThemeColorRead { Absent, Stored, Rejected };

// One top-level member of a parsed theme into one palette entry. The value's text is
// read as a hexadecimal number (leading blanks, a sign and a 0x prefix allowed,
// digits up to the first non-digit) that must fit a signed 32-bit integer; the entry
// becomes it with alpha FF. Rejected leaves the entry as it was.
ThemeColorRead readThemeColor(const boost::property_tree::ptree& document, const std::string& key, uint32_t& entry);

// A text of the theme read last ("." separates nested keys); empty when absent.
std::string themeText(const std::string& key);
// The process-wide sheet every editor applies to the top of its tree: the text
// defaults and the palette's colours. Empty until the first loadColorTheme.
StyleCollection& defaultStyleSheet();

// |cos(milliseconds × 0.004)|: the 0-to-1 level of a pulsing highlight, given the time
// since it began; it repeats every 785 ms or so.
float pulseLevel(int32_t milliseconds);

} // namespace corvid
