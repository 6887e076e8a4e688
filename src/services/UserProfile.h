// The user profile: the player's settings between runs (difficulty and game
// play, interface values, the display mode with the graphics engine's
// settings record, heads-up-display values), read from "Kaldor.PRF" and
// written back when a settings screen is left; the lobby library's voice
// settings from "VOICE.PRF"; and the small stack of views through which
// scripted sequences take the main camera over.
//
// The files live in the user's settings folder ($XDG_CONFIG_HOME/palisade,
// default ~/.config/palisade); a file found only in the working folder is
// still read. Both files are the user's and read as untrusted text: the
// whole file is bounded, every value must scan, and a value used as a size,
// an index or a choice is checked against its range.
// Threads: main thread. State: presentation state; what reaches the
// simulation (difficulty, game speed) goes through the game set-up.
#pragma once

#include <cstdint>
#include <string>

#include "services/Quarn3D_GraphicsSettings.h"

class Quarn3D_Camera;

// What "VOICE.PRF" holds for the lobby library's voice settings.
struct VoiceSettingsRecord {
    bool m_flags[3] = {};
    int32_t m_value = 0;
    // A globally unique identifier as written: 32 bits, two 16 bits, eight characters.
    uint32_t m_guidData1 = 0;
    uint16_t m_guidData2 = 0;
    uint16_t m_guidData3 = 0;
    char m_guidData4[8] = {};
    int32_t m_values[10] = {};
};

// What the profile asks of the interface above it when saving (hud
// installs it): the command palette's mode. Unset: the value read stays.
struct UserProfileHooks {
    int32_t (*paletteMode)() = nullptr;
};
UserProfileHooks& GetUserProfileHooks();

class UserProfile {
public:
    static constexpr int kFormat = 2;
    static constexpr int kMaxDescription = 2047;
    static constexpr int64_t kMaxFileBytes = 64 * 1024;
    static constexpr int32_t kMaxScreenSide = 16384;
    static constexpr int kHardestDifficulty = 3;

    // Record A, the game settings (A14 on are not saved).
    struct GameSettings {
        int32_t difficulty = 0;  // 0 .. 3
        float gameSpeed = 3.0f;  // A1
        float settingA2 = 1.0f;
        float settingA3 = 1.0f;
        float settingA4 = 1.0f;
        bool optionByte = false;  // A5
        bool flagA6 = false;
        int32_t settingA7 = 1;  // 0 .. 2
        float settingA8 = 0.25f;
        float settingA9 = 1.0f;
        float settingA10 = 1.0f;
        bool flagA11 = false;
        float settingA12 = 10.0f;
        int32_t settingA13 = 1;
        bool vibration = false;           // A14
        bool moveOnConfirmation = false;  // A15
        int32_t settingA16 = 10;
        int32_t settingA17 = 0;
        int32_t settingA18 = 0;
        int32_t yAxisInversion = 0;          // A19
        float controllerSensitivity = 0.5f;  // A20
        int32_t tutorial = 1;                // A21
    };
    // Record B, interface values (the first is not saved).
    struct InterfaceValues {
        uint32_t values[6] = {20, 7, 15, 15, 12, 32};
        bool flags[2] = {true, true};
    };
    // Record C, the display mode.
    struct DisplayMode {
        bool enabled = true;
        float value = 0.625f;
        int32_t width = 1024;
        int32_t height = 768;
        int32_t colorDepth = 32;
        std::string description;
    };
    // Record D, heads-up-display values.
    struct HudValues {
        int32_t first = 1;
        int32_t hudValue = 0;  // taken from the heads-up display on saving
        int32_t longs[8] = {};
        int32_t paletteValue = 0;  // taken from the heads-up display's palette popup
        int32_t last = 0;
    };

    UserProfile();
    UserProfile(const UserProfile&) = delete;
    UserProfile& operator=(const UserProfile&) = delete;

    // Every field to its default.
    void Reset();

    // Notes an editor start, reads "Kaldor.PRF" (false when it is missing,
    // malformed or of another format; a wrong format skips the rest), then
    // "VOICE.PRF" when the voice-chat extension is present, then applies the
    // command line's resolution and colour depth.
    bool Load();
    // Writes "Kaldor.PRF" into the settings folder; false when it can't be
    // written.
    bool Save();

    // The file forms themselves (the files' places aside).
    bool LoadFromFile(const char* path);
    bool SaveToFile(const char* path);

    // What InitProfileGraphics does once the engine started: the display mode's
    // width and height go into the settings record and fullscreen becomes
    // !windowed, marking the record dirty for each value that changes.
    void ApplyDisplayModeToSettings(bool windowed);

    // Missions see at most 2: raw false gives 2 for 3.
    int32_t GetDifficulty(bool raw) const;
    bool IsHardestDifficulty() const { return m_game.difficulty == kHardestDifficulty; }
    bool IsEditorMode() const { return m_editorMode; }
    void SetEditorMode(bool on) { m_editorMode = on; }

    // The tactical camera's zoom scale: written on every zoom, read back on
    // its reset; not in "Kaldor.PRF".
    float m_tacticalZoomScale = 1.1f;
    // The main screen's mouse options, not in "Kaldor.PRF" either: the
    // right-drag rotation speed, the seconds a right hold takes to open the
    // pop-up, commands on the left button, and whether the cursor plane
    // follows the selection (1) or the camera's target (0).
    float m_mouseSensitivity = 1.0f;
    float m_popupDelay = 0.5f;
    bool m_leftClickCommands = false;
    // The battle screen's cinematic view renders while this is on.
    bool m_cinematicViewOn = true;
    int32_t m_cursorPlaneOption = 0;
    // The overview's interface toggle: the game panels hidden (1) or shown
    // (0); not in "Kaldor.PRF".
    int32_t m_gamePanelsHidden = 0;

    GameSettings m_game;
    InterfaceValues m_interface;
    DisplayMode m_display;
    Quarn3D_GraphicsSettings m_graphics;
    HudValues m_hud;

private:
    enum class ProfileRead { Missing, WrongFormat, Malformed, Ok };
    ProfileRead ReadProfile(const char* path);

    bool m_editorMode = false;  // started from the editor, or switched to it
};

// "Kaldor.PRF" and "VOICE.PRF".
inline constexpr const char kProfileFileName[] = "Kaldor.PRF";
inline constexpr const char kVoiceProfileFileName[] = "VOICE.PRF";

// Where a profile file is read from: the settings folder's copy when it
// exists, else the working folder's; false when neither exists.
bool FindProfileFile(const char* name, std::string& path);
// Where a profile file is written: the settings folder (made when missing),
// else the working folder.
std::string ProfileWritePath(const char* name);

enum class VoiceProfileResult {
    Missing,      // no file: nothing is handed to the lobby library
    WrongFormat,  // opened, but not format 2 or malformed: settings unchanged
    Read,         // opened and read
};
// Reads "VOICE.PRF" at path into settings.
VoiceProfileResult ReadVoiceProfile(const char* path, VoiceSettingsRecord& settings);

// The one profile and the voice settings (the latter only with the voice-chat
// extension); null outside CreateUserProfile .. DestroyUserProfile (the
// program's).
extern UserProfile* g_pUserProfile;
extern VoiceSettingsRecord* g_pVoiceSettings;

// ---- view stack ---------------------------------------------------------------

// The kind of the current view camera: 1 parabolic, 2 tactical (at program
// start), 4 strategic map, 8 scripted view (cut-scene), 16 shell or the
// other cut-scene kind. The camera manager writes it when its current
// camera changes; audio, rendering, the interface and saving read it.
enum : int32_t {
    CAMERA_KIND_PARABOLIC = 1,
    CAMERA_KIND_TACTICAL = 2,
    CAMERA_KIND_MAP = 4,
    CAMERA_KIND_CUTSCENE = 8,
    CAMERA_KIND_CUTSCENE_B = 16
};

using ViewRenderCallback = void (*)();
// The current view: camera kind, render callback and camera.
struct ViewMode {
    int32_t cameraKind = 0;
    ViewRenderCallback renderCallback = nullptr;
    Quarn3D_Camera* camera = nullptr;
};
constexpr int kViewStackSize = 8;

ViewMode& CurrentViewMode();
// The current view's camera kind: one value, whoever names it.
extern int32_t& g_cameraKind;
// Saves the current view (nothing when the stack is full).
void PushViewMode();
// Restores the view saved last (nothing when the stack is empty).
void PopViewMode();
int ViewStackDepth();
// The current and every saved view that shows camera from show to instead
// (a camera made anew replaces the one before; null for one that goes).
void ReplaceViewCamera(Quarn3D_Camera* camera, Quarn3D_Camera* instead);
