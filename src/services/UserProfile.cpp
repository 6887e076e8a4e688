/*
 * Loads and saves the user's profile as whitespace-separated text, reads the voice settings from a
 * second file of similar form, and keeps the current camera view with a stack of saved ones. Load
 * finds the file, lets ReadProfile parse it, then applies voice settings and command-line
 * overrides. ReadProfile and SaveToFile share a purely positional format, so a field added to one
 * must be added to the other at the same place. Both readers parse into copies and commit them
 * only after the whole text has been read.
 */
#include "services/UserProfile.h"

#include <locale>
#include <sstream>

#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "platform/PlatLobby.h"
#include "platform/PlatSettings.h"
#include "services/Cmdline.h"

UserProfile* g_pUserProfile = nullptr;
VoiceSettingsRecord* g_pVoiceSettings = nullptr;

namespace {

LogSource s_log("UserProfile");

// The whole file, when it opens and is not larger than the profile limit.
enum class ReadResult { Missing, TooLarge, Ok };
// TooLarge also stands for a failed size query and a short read, so callers treat it as
// unreadable. An empty file is Ok with empty text.
ReadResult ReadWholeFile(const char* path, std::string& out) {
    plat::FileStream file;
    if (!file.Open(path, "rb")) return ReadResult::Missing;
    const int64_t size = file.GetSize();
    if (size < 0 || size > UserProfile::kMaxFileBytes) return ReadResult::TooLarge;
    out.assign(size_t(size), '\0');
    if (size > 0 && file.Read(out.data(), size_t(size)) != size_t(size)) return ReadResult::TooLarge;
    return ReadResult::Ok;
}

// Streams that read and print numbers the same everywhere.
class ProfileIn : public std::istringstream {
public:
    // The classic locale keeps '.' as the decimal point and uses no digit grouping, whatever the
    // global locale is.
    explicit ProfileIn(const std::string& text) : std::istringstream(text) { imbue(std::locale::classic()); }
};

// Replaces an out-of-range value with the fallback and does not clamp it: settingA7 read as 5
// becomes 1, not 2. Both bounds are allowed values.
template <typename T>
void InRange(T& value, T low, T high, T fallback) {
    if (value < low || value > high) value = fallback;
}

}  // namespace

// ---- profile ----------------------------------------------------------------

UserProfile::UserProfile() { Reset(); }

// Assigning freshly built records brings back the defaults declared in their types. The
// constructor relies on this too.
void UserProfile::Reset() {
    m_game = GameSettings();
    m_interface = InterfaceValues();
    m_display = DisplayMode();
    m_graphics = Quarn3D_GraphicsSettings();
    m_hud = HudValues();
    m_editorMode = false;
    m_tacticalZoomScale = 1.1f;
    m_gamePanelsHidden = 0;
}

// Unless raw is set, the hardest difficulty is reported as 2, so a caller that must tell it apart
// has to ask for the raw value.
int32_t UserProfile::GetDifficulty(bool raw) const {
    if (raw) return m_game.difficulty;
    return m_game.difficulty == kHardestDifficulty ? 2 : m_game.difficulty;
}

bool UserProfile::LoadFromFile(const char* path) { return ReadProfile(path) == ProfileRead::Ok; }

UserProfile::ProfileRead UserProfile::ReadProfile(const char* path) {
    std::string text;
    const ReadResult read = ReadWholeFile(path, text);
    if (read == ReadResult::Missing) return ProfileRead::Missing;
    if (read == ReadResult::TooLarge) {
        LLOG(s_log, LOG_WARN, "%s: unreadable or larger than %d bytes; defaults kept\n", path,
             int(kMaxFileBytes));
        return ProfileRead::Malformed;
    }
    ProfileIn in(text);
    int format = 0;
    // The format number is the first thing in the file and decides whether the rest can be
    // understood. A file that does not start with a number also ends here.
    if (!(in >> format) || format != kFormat) {
        LLOG(s_log, LOG_LOG, "%s: format %d is not %d; not read\n", path, format, kFormat);
        return ProfileRead::WrongFormat;
    }

    // Read into copies so that a malformed file leaves every value as it was.
    GameSettings game = m_game;
    // Starting from the current values, and not from defaults, lets fields that the file does not
    // hold keep what they had.
    InterfaceValues ui = m_interface;
    DisplayMode display = m_display;
    Quarn3D_GraphicsSettings graphics = m_graphics;
    HudValues hud = m_hud;

    in >> game.difficulty >> game.gameSpeed >> game.settingA2 >> game.settingA3 >> game.settingA4 >>
        game.optionByte >> game.flagA6 >> game.settingA7 >> game.settingA8 >> game.settingA9 >>
        game.settingA10 >> game.flagA11 >> game.settingA12 >> game.settingA13;
    // Element 0 is not stored in the file, so both the reader and the writer start at 1.
    for (int i = 1; i < 6; ++i) in >> ui.values[i];
    in >> ui.flags[0] >> ui.flags[1];
    // The extractions stop before the line break. Without skipping it, getline would return the
    // rest of the flags line in place of the description.
    in.ignore(kMaxFileBytes, '\n');
    std::string description;
    std::getline(in, description);
    // The file is opened in binary mode, so a CR LF line ending leaves its '\r' on the string.
    if (!description.empty() && description.back() == '\r') description.pop_back();
    if (description.size() > size_t(kMaxDescription)) description.resize(size_t(kMaxDescription));
    // Receives a number that has no use but must be consumed to reach the reserved byte;
    // SaveToFile writes 0 in its place.
    int dropped = 0;
    in >> graphics.m_gamma >> graphics.m_reservedInt >> graphics.m_detail >> display.width >>
        display.height >> display.colorDepth >> display.enabled >> display.value >> graphics.m_multisample >>
        dropped;
    // Extracting straight into a uint8_t would take a single character. Going through an int reads
    // the whole number, which is range-checked before it is narrowed.
    int reservedByte = 0;
    in >> reservedByte;
    in >> hud.first >> hud.hudValue >> hud.paletteValue >> hud.last;
    for (int32_t& value : hud.longs) in >> value;
    // Once an extraction fails, the stream stays failed and later ones do nothing, so this single
    // test covers every field, including a file that ends early.
    if (in.fail()) {
        LLOG(s_log, LOG_WARN, "%s: malformed; defaults kept\n", path);
        return ProfileRead::Malformed;
    }

    // Values that choose, index or size something must lie in their range.
    InRange(game.difficulty, 0, kHardestDifficulty, 0);
    InRange(game.settingA7, 0, 2, 1);
    InRange(graphics.m_detail, 0, 4, 3);
    InRange(graphics.m_multisample, 0, 16, 4);
    // The fallback comes from a default-built DisplayMode, so a bad side gets the standard size;
    // width and height are judged separately.
    InRange(display.width, 1, kMaxScreenSide, DisplayMode().width);
    InRange(display.height, 1, kMaxScreenSide, DisplayMode().height);
    InRange(reservedByte, 0, 255, 0);
    graphics.m_reservedByte = uint8_t(reservedByte);

    // Nothing below can fail, so the members change together or not at all.
    m_game = game;
    m_interface = ui;
    display.description = description;
    m_display = display;
    m_graphics = graphics;
    m_hud = hud;
    return ProfileRead::Ok;
}

UserProfileHooks& GetUserProfileHooks() {
    // Built on the first call, so hooks can be set during static initialisation in any order.
    static UserProfileHooks hooks;
    return hooks;
}

bool UserProfile::SaveToFile(const char* path) {
    // The palette's mode is taken afresh into record D. Call site: the
    // heads-up display's own value (heads-up display).
    if (GetUserProfileHooks().paletteMode) m_hud.paletteValue = GetUserProfileHooks().paletteMode();
    // Changes the member as well as the file: a description read earlier is lost once the profile
    // is saved. The size is taken from m_graphics, not from what m_display held.
    m_display.description = "None";
    m_display.width = m_graphics.m_width;
    m_display.height = m_graphics.m_height;
    m_display.colorDepth = 0;

    std::ostringstream out;
    out.imbue(std::locale::classic());
    const GameSettings& g = m_game;
    // The order from here on mirrors the extractions in ReadProfile. Line breaks count as plain
    // separators there, except around the description, which is read as a whole line.
    out << kFormat << '\n';
    out << g.difficulty << ' ' << g.gameSpeed << ' ' << g.settingA2 << ' ' << g.settingA3 << ' '
        << g.settingA4 << ' ' << g.optionByte << ' ' << g.flagA6 << ' ' << g.settingA7 << ' ' << g.settingA8
        << ' ' << g.settingA9 << ' ' << g.settingA10 << ' ' << g.flagA11 << ' ' << g.settingA12 << ' '
        << g.settingA13 << '\n';
    for (int i = 1; i < 6; ++i) out << m_interface.values[i] << ' ';
    out << m_interface.flags[0] << ' ' << m_interface.flags[1] << '\n';
    out << m_display.description << '\n';
    // The first literal 0 fills the colour depth and the second the number that ReadProfile drops.
    out << m_graphics.m_gamma << ' ' << m_graphics.m_reservedInt << ' ' << m_graphics.m_detail << ' '
        << m_display.width << ' ' << m_display.height << ' ' << 0 << ' ' << m_display.enabled << ' '
        << m_display.value << ' ' << m_graphics.m_multisample << ' ' << 0 << ' '
        << int(m_graphics.m_reservedByte) << '\n';
    out << m_hud.first << ' ' << m_hud.hudValue << ' ' << m_hud.paletteValue << ' ' << m_hud.last;
    for (int32_t value : m_hud.longs) out << ' ' << value;
    out << '\n';

    // The text is complete before the file is opened, because opening with "wb" empties the
    // existing file.
    const std::string text = out.str();
    plat::FileStream file;
    if (!file.Open(path, "wb")) return false;
    const bool written = file.Write(text.data(), text.size()) == text.size();
    // Close comes first in the expression so that it also runs after a short write; a failing
    // Close makes the save fail too.
    return file.Close() && written;
}

bool UserProfile::Load() {
    if (g_pCmdline && g_pCmdline->IsEditMode()) m_editorMode = true;
    std::string path;
    bool ok = false;
    // Without a profile file the result is false, but the voice settings and command-line
    // overrides below still apply.
    if (FindProfileFile(kProfileFileName, path)) {
        const ProfileRead read = ReadProfile(path.c_str());
        // A file of another format stops here, before the voice settings and
        // the command line's overrides.
        if (read == ProfileRead::WrongFormat) return false;
        ok = read == ProfileRead::Ok;
    }
    // The voice settings exist only with the voice-chat extension.
    if (g_pVoiceSettings) {
        std::string voicePath;
        if (FindProfileFile(kVoiceProfileFileName, voicePath) &&
            ReadVoiceProfile(voicePath.c_str(), *g_pVoiceSettings) != VoiceProfileResult::Missing) {
            Network::VoiceSettings voice;
            // Reached for every result but Missing. After a malformed voice file the lobby
            // therefore receives the value the record already had.
            voice.enabled = g_pVoiceSettings->m_flags[0];
            Network::Lobby::SetVoiceSettings(voice);
        }
    }
    if (g_pCmdline) {
        // Runs after the file is read so that the command line wins. The values land in m_display;
        // ApplyDisplayModeToSettings carries the size on to m_graphics.
        if (g_pCmdline->IsResolutionGiven()) g_pCmdline->GetResolution(m_display.width, m_display.height);
        if (g_pCmdline->IsColorDepthGiven()) m_display.colorDepth = g_pCmdline->GetColorDepth();
    }
    return ok;
}

bool UserProfile::Save() { return SaveToFile(ProfileWritePath(kProfileFileName).c_str()); }

// Sets m_dirty only when a value really differs, so repeating the call with the same mode requests
// nothing new. The flag is never cleared here.
void UserProfile::ApplyDisplayModeToSettings(bool windowed) {
    if (m_graphics.m_width != m_display.width) {
        m_graphics.m_width = m_display.width;
        m_graphics.m_dirty = 1;
    }
    if (m_graphics.m_height != m_display.height) {
        m_graphics.m_height = m_display.height;
        m_graphics.m_dirty = 1;
    }
    const uint8_t fullscreen = windowed ? 0 : 1;
    if (m_graphics.m_fullscreen != fullscreen) {
        m_graphics.m_fullscreen = fullscreen;
        m_graphics.m_dirty = 1;
    }
}

// ---- files ------------------------------------------------------------------

bool FindProfileFile(const char* name, std::string& path) {
    // The settings folder takes precedence over the bare name, which is resolved against the
    // working directory. When neither holds a file, path keeps its old content.
    std::string folder;
    if (plat::GetSettingsFolder(folder)) {
        const std::string inFolder = folder + "/" + name;
        if (plat::PathExists(inFolder.c_str()) && !plat::IsDirectory(inFolder.c_str())) {
            path = inFolder;
            return true;
        }
    }
    if (plat::PathExists(name) && !plat::IsDirectory(name)) {
        path = name;
        return true;
    }
    return false;
}

std::string ProfileWritePath(const char* name) {
    std::string folder;
    // Falls back to the bare name when there is no settings folder or it cannot be made.
    // FindProfileFile looks in the same two places.
    if (plat::GetSettingsFolder(folder) && plat::MakeDirectories(folder.c_str())) return folder + "/" + name;
    return name;
}

VoiceProfileResult ReadVoiceProfile(const char* path, VoiceSettingsRecord& settings) {
    std::string text;
    const ReadResult read = ReadWholeFile(path, text);
    if (read == ReadResult::Missing) return VoiceProfileResult::Missing;
    if (read == ReadResult::TooLarge) {
        LLOG(s_log, LOG_WARN, "%s: unreadable or too large; voice settings unchanged\n", path);
        return VoiceProfileResult::WrongFormat;
    }
    ProfileIn in(text);
    int format = 0;
    if (!(in >> format) || format != UserProfile::kFormat) return VoiceProfileResult::WrongFormat;
    // Works on a copy so that a file that breaks off midway leaves the caller's settings
    // untouched.
    VoiceSettingsRecord record = settings;
    in >> record.m_flags[0] >> record.m_flags[1] >> record.m_flags[2] >> record.m_value >>
        record.m_guidData1 >> record.m_guidData2 >> record.m_guidData3;
    // Extraction into a char takes one non-blank character per element, not a number.
    for (char& c : record.m_guidData4) in >> c;
    for (int32_t& value : record.m_values) in >> value;
    if (in.fail()) {
        LLOG(s_log, LOG_WARN, "%s: malformed; voice settings unchanged\n", path);
        return VoiceProfileResult::WrongFormat;
    }
    settings = record;
    return VoiceProfileResult::Read;
}

// ---- view stack ---------------------------------------------------------------

namespace {
ViewMode s_currentView{CAMERA_KIND_TACTICAL, nullptr, nullptr};
ViewMode s_viewStack[kViewStackSize];
int s_viewDepth = 0;
}  // namespace

ViewMode& CurrentViewMode() { return s_currentView; }

// A reference into s_currentView, so it follows every push and pop only because that object is
// assigned to and never replaced.
int32_t& g_cameraKind = s_currentView.cameraKind;

// Saves the current view without changing it. When the stack is full the push is dropped silently;
// ViewStackDepth shows whether it took effect.
void PushViewMode() {
    if (s_viewDepth >= kViewStackSize) return;
    s_viewStack[s_viewDepth++] = s_currentView;
}

void PopViewMode() {
    // Popping an empty stack leaves the current view as it is.
    if (s_viewDepth <= 0) return;
    s_currentView = s_viewStack[--s_viewDepth];
}

int ViewStackDepth() { return s_viewDepth; }

void ReplaceViewCamera(Quarn3D_Camera* camera, Quarn3D_Camera* instead) {
    if (!camera) return;
    if (s_currentView.camera == camera) s_currentView.camera = instead;
    // Saved views are updated too, or a later pop would bring the old camera back. Slots at or
    // above the depth can be left alone, since a push overwrites them before they are read.
    for (int i = 0; i < s_viewDepth; ++i)
        if (s_viewStack[i].camera == camera) s_viewStack[i].camera = instead;
}
