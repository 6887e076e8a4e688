// Game events: named, data-defined reactions to what happens in a battle (a
// ship under attack, a ship lost ...), read once per run from "events.dat"
// in the language folder. Code that notices the happening finds the event
// by its exact name and triggers it; the event plays a sound chosen per
// race, may show a line of localized text, flash a radar marker and keep
// its position for the jump-to-event key.
//
// Threads: main thread. State: presentation only. Firing times are the game
// clock's wall-clock seconds, sound choices draw from the free-running
// generator and a non-global event depends on the local team, so no
// simulation code may act on a trigger's answer and nothing here is
// checksummed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector3.h"

class Race;

// A radar marker (the radar keeps its own copy).
struct GameEventMarker {
    Vector3 position;
    float shrink = 0.2f;
    float time = 0.0f;
    int32_t radius = 10;
    int32_t currentRadius = 10;
    Vector3 color{1.0f, 1.0f, 1.0f};
};

// Sounds per race: 8 rows x 16 race columns (a column is a race id). A row
// added for every race is shared: the same name in all 16 columns.
class GameEventRaceSounds {
public:
    static constexpr int32_t kRows = 8;
    static constexpr int32_t kColumns = 16;

    // False when the column is full (or there is no such column).
    bool AddForRace(int32_t column, const std::string& name);
    bool AddForAll(const std::string& name);
    // Fills the empty, unshared rows of column a below b's count from b.
    void Copy(int32_t a, int32_t b);

    const std::string& At(int32_t row, int32_t column) const { return m_sounds[row][column]; }
    int32_t Count(int32_t column) const { return m_counts[column]; }
    bool IsShared(int32_t row) const { return m_shared[row]; }

private:
    std::string m_sounds[kRows][kColumns];
    int32_t m_counts[kColumns] = {};
    bool m_shared[kRows] = {};
};

// What firing at a place needs of a game object (the object model fills it).
struct GameEventSubject {
    Vector3 position;
    int32_t team = 0;
    const Race* race = nullptr;
};

class GameEvent {
public:
    static constexpr int32_t kNameChars = 40;  // 39 characters and the end
    static constexpr float kNeverFired = -1.0e30f;

    // True when the event fired: it concerns the team and its interval passed.
    bool Trigger(const Vector3& position, int32_t team, const Race* race);
    // False for no subject; else Trigger with its place and team, and the
    // given race or else the subject's.
    bool TriggerForObject(const GameEventSubject* subject, const Race* race);
    bool TriggerForRace(const Race* race);
    // For the local player: the sound for the local race and the text.
    bool TriggerLocal();
    // Records the firing time and plays the sound; the name played, or null.
    const char* PlaySound(const Race* race);

    bool global = false;
    bool saveLocation = false;
    bool voice = true;
    int32_t soundPriority = 0;
    float cinematicPriority = 0.0f;
    float cinematicTime = 0.0f;
    float triggerInterval = 1.0f;
    float lastFired = kNeverFired;
    char name[kNameChars] = {};
    std::string sound;  // empty: none
    std::unique_ptr<GameEventMarker> marker;
    std::string text;  // empty: none
    int32_t number = 0;
    std::unique_ptr<GameEventRaceSounds> raceSounds;

private:
    bool IntervalPassed() const;
    void ShowText() const;
};

// What events need of the displays above the rules (the HUD installs them
// when it opens; unset: nothing is shown).
struct GameEventServices {
    // The chat display's line in the default chat colour (HUD).
    void (*addChatMessage)(const char* text) = nullptr;
    // The radar adds a marker (HUD).
    void (*addRadarMarker)(const GameEventMarker& marker) = nullptr;
};
GameEventServices& GetGameEventServices();

// Reads "events.dat" of the language folder (opening the races when none
// are loaded); a missing file leaves the list empty.
void LoadGameEvents();
// Reads events from text in the file's format (replaces the list).
void LoadGameEventsFromText(const char* text, size_t length);
void FreeGameEvents();
// Every firing time back to never; the saved locations are forgotten.
void ResetGameEvents();
// The first event named exactly name (with case); null for a null or empty
// name or an empty list.
GameEvent* FindGameEvent(const char* name);
// The number of the event named exactly name, or -1.
int32_t FindGameEventNumber(const char* name);
GameEvent* GetGameEvent(int32_t number);
int32_t GetGameEventCount();

// The jump-to-event key: the next saved position (restarting after the
// last); false while none is saved.
bool NextGameEventLocation(Vector3& out);
int32_t GetGameEventLocationCount();

// The seconds the firing times use; default the game clock's wall-clock
// seconds (tests set their own; null restores the default).
void SetGameEventClock(float (*clock)());
