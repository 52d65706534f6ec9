#pragma once

#include <string>
#include <vector>

// The per-user folder rules, in one unit that needs nothing but the C library, so the
// tiny loader compiles the very same rules as the engine (see Paths.h for the rest).

namespace corvid {

// An environment value is used only when it is an absolute path; otherwise empty.
std::string absoluteEnvironmentPath(const char* name);

// a / b: one "/" between, unless a is empty, a ends in "/" or b starts with "/".
std::string joinPaths(const std::string& a, const std::string& b);

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share, else .local/share in
// the account's home from the user database.
std::string getDataHomeFolder();

// Where the support folder may be, in the order the rule takes them: $CORVID_SUPPORT_DIR
// alone when it is set; else $XDG_DATA_HOME/<folderName>, $HOME/.local/share/<folderName>
// and the account's home's .local/share/<folderName>, each present once. Each ends in "/".
// scripts/install.sh installs to the first; the loader looks for the engine in each.
std::vector<std::string> getSupportFolderCandidates(const char* folderName);

// The first of the candidates: where the engine keeps its settings, banks and presets.
std::string getSupportFolder(const char* folderName);

// Per-user runtime files (stamp files, sockets): $XDG_RUNTIME_DIR, else
// /tmp/corvid-<uid>/ created 0700. Ends in "/". Empty when the folder is not a
// real directory owned by this user or cannot be made private.
std::string getRuntimeFolder();

// Creates the folder 0700 if missing; true when it is then a real directory (no
// link) owned by this user and private to it.
bool makePrivateFolder(const std::string& path);

// Home of the real user from the user database, else $HOME, else "/".
std::string getUserHomeFolder();

} // namespace corvid
