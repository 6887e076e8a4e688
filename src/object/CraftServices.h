// What crafts need of parts of the game that are built apart from them: the
// flight controller, the ship systems, the dying sequence's effects, the
// game events, sounds, chat, the debriefing and the transport's kind. The
// owners install the entries when they open; an unset entry answers
// neutrally, so crafts live and simulate before those exist and tests can
// record what a craft asks of them.
// Threads: main thread only.
#pragma once

#include <cstdint>

class Craft;
class FileReader;
class FileWriter;

struct CraftServices {
    // The game event of a name (case-insensitive); -1 when none.
    int32_t (*findGameEvent)(const char* name) = nullptr;

    // The control interface (flight models): its tick moves the craft; its
    // speed cap is lowered to the engines' maximum under direct control.
    void (*controlTick)(Craft& craft, float dt) = nullptr;
    void (*capControlSpeed)(Craft& craft, float maxSpeed) = nullptr;
    // The control interface is at warp; unset: no.
    bool (*controlAtWarp)(const Craft& craft) = nullptr;
    // The control interface's own record in a saved game, at its place
    // among the craft's fields; unset: nothing is written or read.
    bool (*saveControl)(const Craft& craft, FileWriter& w) = nullptr;
    bool (*loadControl)(Craft& craft, FileReader& r) = nullptr;

    // Direct control: the off order for a mirrored craft of the local team.
    void (*sendDirectControlOff)(Craft& craft) = nullptr;

    // Ship systems: told after the five destruction effects followed the
    // craft; the engine system's glow value (craft instances).
    void (*systemEffectsFollow)(Craft& craft) = nullptr;
    float (*engineGlow)(const Craft& craft) = nullptr;

    // Warp: the warp-suppression test.
    void (*warpSuppressionTest)(Craft& craft) = nullptr;
    // Special effects: a 3-second deconstruction of the craft.
    void (*startDeconstruction)(Craft& craft, float seconds) = nullptr;

    // Audio: a 2D sound of a sound group; the advisor event for a race.
    void (*playSoundGroup)(const char* group) = nullptr;
    void (*advisorEvent)(int32_t kind, const Craft& craft) = nullptr;
    // HUD chat: a coloured line.
    void (*chatLine)(const char* text, float r, float g, float b) = nullptr;
    // The current transport is in a script cut-scene; unset: no.
    bool (*inScriptCutscene)() = nullptr;
    // The current game is a single-player mission; unset: the world
    // transport's answer, a mission without one.
    bool (*isSinglePlayerMission)() = nullptr;

    // Debriefing: a craft's new name; a new craft of a team and the team's
    // count of crafts.
    void (*reportName)(const Craft& craft, const char* name) = nullptr;
    void (*recordNewCraft)(const Craft& craft, int32_t team, int32_t count) = nullptr;
    // The AI manager registers a craft for its new team.
    void (*registerWithAi)(Craft& craft, int32_t team) = nullptr;
    // The captain speaks the voice line of an event type.
    void (*captainVoice)(Craft& craft, int32_t event) = nullptr;

    // The interface's Ctrl key ("control"), for the interface's own asks.
    bool (*controlKeyHeld)() = nullptr;
};
CraftServices& GetCraftServices();
