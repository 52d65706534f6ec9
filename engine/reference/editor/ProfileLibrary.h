#pragma once

#include "engine/ui/widgets/PopupMenu.h"

#include <string>
#include <vector>

namespace corvid {

// The folder of the user's spectrum profiles, shared by every product: the user preset
// folder / "Spectrum Profiles". UTF-8.
std::string getUserProfileFolder();
// The profiles shipped with the engine, read only: the support folder /
// "dependencies/factory_spectrum_profiles". UTF-8.
std::string getFactoryProfileFolder();

// What a profile file or folder is called in the menus: its last path element up to its
// last "." ("Take 1.2.eqprofile" is "Take 1.2", ".hidden" is empty; "." and ".." stay).
std::wstring profileDisplayName(const std::string& path);

// True when the display name of `a` comes before that of `b` in natural order (case
// folded, digit runs by value: "Mix 1", "mix 2", "Mix 10").
bool compareProfileNames(const std::string& a, const std::string& b);

// The file name the save panel proposes for a reference called `name`, with ".eqprofile".
// The name may come from a loaded state or a sample file, so "/" and control characters
// become "_" and the result is cut to one file-system name (255 UTF-8 bytes): a proposal
// taken as it stands always stays in the folder the panel starts in. Empty when nothing
// usable remains.
std::wstring profileFileProposal(const std::wstring& name);

// The menu entries of one profile folder: its subfolders (each with the entries of its own
// listing) and then its ".eqprofile" files, each group in natural order of their names, equal
// names by path. Every file entry gets the id paths.size() + 1 and its path is appended to
// `paths`, so the files of a subfolder are numbered before those of its parent. Symbolic links
// are followed, but a folder already listed in this walk (a link back to an enclosing folder,
// a loop of links) is left out, and so is anything deeper than 16 folders; entries whose type
// cannot be read are skipped. A missing or unreadable folder, or one without profiles, gives
// the single disabled entry "Empty".
std::vector<PopupMenuItem> listProfiles(const std::string& folder, std::vector<std::string>& paths);

} // namespace corvid
