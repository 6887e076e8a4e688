// The registry's stand-in: a small text file of keys and name=value lines in
// $XDG_CONFIG_HOME/palisade (default ~/.config/palisade):
//
//   # comment
//   [Settings]
//   ProductLanguage=en
//
// Key paths are relative to the product's own key ("Settings",
// "Settings\Video"); '\' and '/' both separate, and key paths and value names
// match without regard to case, as registry names do. Lines may end in LF or
// CR LF. The file is the user's and is read as untrusted text: sizes are
// bounded, a malformed line is skipped and reported, a file that is too large
// or binary is refused as a whole.
// Threads: any; every call reads the file afresh and keeps no state.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The file's name inside the settings folder.
inline constexpr const char kSettingsFileName[] = "registry.cfg";

// Bounds on what the file may hold. A value fits the 512-byte buffers the
// callers read into.
inline constexpr size_t kSettingsMaxFileBytes = 64 * 1024;
inline constexpr size_t kSettingsMaxLine = 1024;
inline constexpr size_t kSettingsMaxName = 255;
inline constexpr size_t kSettingsMaxValue = 511;

// $XDG_CONFIG_HOME/palisade (a relative XDG_CONFIG_HOME is ignored), else
// $HOME/.config/palisade, else the password database's home. False when no
// home is known.
bool GetSettingsFolder(std::string& out);
// The settings folder joined with kSettingsFileName.
bool GetSettingsFilePath(std::string& out);

// Reads the value of valueName under keyPath. False when the file, the key or
// the value is missing or the file is refused. Problems met in the file (one
// line each, ending in '\n') are appended to problems when it is given, for
// the caller's log.
bool SettingsGetString(const char* keyPath, const char* valueName, std::string& out,
                       std::string* problems = nullptr);

}  // namespace plat
