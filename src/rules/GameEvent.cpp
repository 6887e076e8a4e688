/*
 * Reads game events from a text file and fires them as sounds, chat texts and radar markers.
 * Loading replaces the whole list: a line with '{' opens an event, the following lines fill it,
 * and the line with '}' hands it over to the list. Each trigger method first checks the event's
 * interval; PlaySound then restarts that interval and picks the sound. Trigger also remembers the
 * latest positions, which NextGameEventLocation steps through. Races must be loaded before
 * parsing, because race names are turned into table columns as the lines are read.
 */
#include "rules/GameEvent.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "audio/VoiceQueue.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "net/MPMapDescriptor.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/Language.h"
#include "services/Localized_Strings.h"
#include "services/OdfId.h"
#include "services/SRandom.h"

namespace {

constexpr size_t kSoundNameChars = 63;  // sound and race names are cut to this
constexpr int32_t kReservedEvents = 200;
constexpr int32_t kSavedLocations = 3;

std::vector<std::unique_ptr<GameEvent>> s_events;
// Newest first; only the first s_locationCount entries are valid. The cursor is the entry handed
// out next.
Vector3 s_locations[kSavedLocations];
int32_t s_locationCount = 0;
int32_t s_locationCursor = 0;
// Replaces the real-time clock when set. Null selects GameClockGetRealElapsed.
float (*s_clock)() = nullptr;

float Now() { return s_clock ? s_clock() : GameClockGetRealElapsed(); }

// An event's file plays as the sound-table row named after it (the file
// name without its extension), through the audio's play by name: a voice
// joins the voice queue.
void PlayEventSound(const std::string& file, int32_t priority, bool voice) {
    // Only the last extension goes: "a.b.wav" becomes "a.b".
    const size_t dot = file.rfind('.');
    const std::string row = dot == std::string::npos ? file : file.substr(0, dot);
    AudioPlaySoundByName(row.c_str(), priority, voice);
}

std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Numbers are read locale-free, as a stream would read them after the key.
template <typename T>
bool ReadNumber(std::string_view& s, T& out) {
    s = SkipBlanks(s);
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T value{};
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // On failure out is untouched, so a field keeps its default when its number is missing or
    // malformed.
    if (result.ec != std::errc()) return false;
    // Moves past the number so that repeated calls read a row of values such as "1 0.5 0".
    s.remove_prefix(size_t(result.ptr - s.data()));
    out = value;
    return true;
}

// The result of the read is ignored on purpose: a key without a number leaves the field as it was.
template <typename T>
void ReadAfterKey(std::string_view line, size_t at, size_t keyLength, T& field) {
    std::string_view rest = line.substr(at + keyLength);
    ReadNumber(rest, field);
}

// The text between the first two double quotes after from; false without two.
bool Quoted(std::string_view line, size_t from, std::string& out, size_t* end = nullptr) {
    // On failure neither out nor end is written. On success end is just past the closing quote.
    const size_t open = line.find('"', from);
    if (open == std::string_view::npos) return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    out.assign(line.substr(open + 1, close - open - 1));
    if (end) *end = close + 1;
    return true;
}

// The race name between '<' at open and the next '>'.
bool Bracketed(std::string_view line, size_t open, std::string& out) {
    // Callers pass the result of find directly, so npos has to be handled here.
    if (open == std::string_view::npos) return false;
    const size_t close = line.find('>', open + 1);
    if (close == std::string_view::npos) return false;
    out.assign(line.substr(open + 1, close - open - 1));
    if (out.size() > kSoundNameChars) out.resize(kSoundNameChars);
    return true;
}

// The column of a race: its id, when it has one.
int32_t ColumnOf(const Race* race) {
    // Gives -1 for a null race or an id outside the table, and callers take any negative value as
    // "no column".
    return race && race->raceId >= 0 && race->raceId < GameEventRaceSounds::kColumns ? race->raceId : -1;
}

// A sound goes to one of three places: the named race's column, every column if the event already
// has a table, or the event's single sound. A line without a quoted name is ignored.
void ReadSound(GameEvent& e, std::string_view line, size_t at) {
    std::string sound;
    size_t end = 0;
    // Skips the five letters of "Sound".
    if (!Quoted(line, at + 5, sound, &end)) return;
    if (sound.size() > kSoundNameChars) sound.resize(kSoundNameChars);
    // Names from a data file are bare names the item cache serves.
    if (!IsBareFileName(sound.c_str()) || !ItemCacheHasFile(sound.c_str())) {
        LLOG(LOG_DIAG, LOG_LOG, "GameEvent %s sound %s does not exist.\n", e.name, sound.c_str());
        return;
    }
    std::string raceName;
    // The search starts after the closing quote, so a '<' within the file name is not taken for a
    // race. Naming a race creates the table if there is none yet.
    if (Bracketed(line, line.find('<', end), raceName)) {
        if (!e.raceSounds) e.raceSounds = std::make_unique<GameEventRaceSounds>();
        const int32_t column = ColumnOf(RaceLoader::FindRaceByName(raceName.c_str()));
        if (column < 0 || !e.raceSounds->AddForRace(column, sound))
            LLOG(LOG_DIAG, LOG_LOG, "GameEvent %s too many sounds for race %s.\n", e.name, raceName.c_str());
        return;
    }
    // Depends on the order of lines: this applies only after a "Table" line or a sound with a race
    // name.
    if (e.raceSounds) {
        if (!e.raceSounds->AddForAll(sound))
            LLOG(LOG_DIAG, LOG_LOG, "GameEvent %s too many sounds.\n", e.name);
        return;
    }
    e.sound = sound;
}

// The first bracketed race receives the sounds and the last one gives them. Nothing happens
// without a table or with an unknown race, so the giving race's sounds must be listed before this
// line.
void ReadSoundsCopy(GameEvent& e, std::string_view line) {
    if (!e.raceSounds) return;
    std::string a, b;
    if (!Bracketed(line, line.find('<'), a) || !Bracketed(line, line.rfind('<'), b)) return;
    const int32_t to = ColumnOf(RaceLoader::FindRaceByName(a.c_str()));
    const int32_t from = ColumnOf(RaceLoader::FindRaceByName(b.c_str()));
    if (to < 0 || from < 0) return;
    e.raceSounds->Copy(to, from);
}

// All marker values stand on the one line, in any order, and those missing keep their defaults. A
// second marker line replaces the first marker.
void ReadMarker(GameEvent& e, std::string_view line) {
    auto marker = std::make_unique<GameEventMarker>();
    size_t at = line.find("radius");
    if (at != std::string_view::npos) {
        ReadAfterKey(line, at, 6, marker->radius);
        marker->currentRadius = marker->radius;
    }
    if ((at = line.find("shrink")) != std::string_view::npos) ReadAfterKey(line, at, 6, marker->shrink);
    if ((at = line.find("color")) != std::string_view::npos) {
        std::string_view rest = line.substr(at + 5);
        // The colour changes only if all three numbers can be read, so a partial one has no
        // effect.
        float c[3];
        if (ReadNumber(rest, c[0]) && ReadNumber(rest, c[1]) && ReadNumber(rest, c[2]))
            marker->color = Vector3(c[0], c[1], c[2]);
    }
    if ((at = line.find("time")) != std::string_view::npos) ReadAfterKey(line, at, 4, marker->time);
    e.marker = std::move(marker);
}

// One line of a body; true when the line closes the body.
bool ReadBodyLine(GameEvent& e, std::string_view line) {
    // The comment is cut off before anything else, so a '}' behind '#' does not close the body.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    // The position in this table is the case number below, and the first key found anywhere in the
    // line wins. "SoundPriority" and "SoundsCopy" must stay ahead of "Sound", which both contain.
    static const char* const kKeys[] = {"Global",
                                        "SaveLocation",
                                        "SoundPriority",
                                        "Voice",
                                        "CinematicPriority",
                                        "CinematicTime",
                                        "TriggerInterval",
                                        "Table",
                                        "SoundsCopy",
                                        "Sound",
                                        "Marker",
                                        "Text"};
    for (int32_t k = 0; k < int32_t(std::size(kKeys)); ++k) {
        const size_t at = line.find(kKeys[k]);
        if (at == std::string_view::npos) continue;
        const size_t length = std::strlen(kKeys[k]);
        switch (k) {
            case 0:
                e.global = true;
                break;
            case 1:
                e.saveLocation = true;
                break;
            case 2:
                ReadAfterKey(line, at, length, e.soundPriority);
                break;
            case 3: {
                // A bool as a stream reads it: 0 or 1.
                int32_t value = -1;
                // The -1 survives a failed read, so the voice flag then keeps its value, as it
                // does for numbers other than 0 and 1.
                ReadAfterKey(line, at, length, value);
                if (value == 0 || value == 1) e.voice = value == 1;
                break;
            }
            case 4:
                ReadAfterKey(line, at, length, e.cinematicPriority);
                break;
            case 5:
                ReadAfterKey(line, at, length, e.cinematicTime);
                break;
            case 6:
                ReadAfterKey(line, at, length, e.triggerInterval);
                break;
            case 7:
                // From here on, sounds without a race name go into every column.
                if (!e.raceSounds) e.raceSounds = std::make_unique<GameEventRaceSounds>();
                break;
            case 8:
                ReadSoundsCopy(e, line);
                break;
            case 9:
                ReadSound(e, line, at);
                break;
            case 10:
                ReadMarker(e, line);
                break;
            case 11: {
                std::string text;
                if (Quoted(line, at + length, text)) e.text = text;
                break;
            }
        }
        // One key is handled per line.
        break;
    }
    // The brace may share its line with a key, which has been read by now.
    return line.find('}') != std::string_view::npos;
}

// Languages other than Japanese and German use the English folder.
const char* LanguageFolder() {
    switch (GetLanguageCode()) {
        case LANGUAGE_JAPANESE:
            return "Japanese";
        case LANGUAGE_GERMAN:
            return "German";
        default:
            return "English";
    }
}

}  // namespace

// ---- the race sound table ----

bool GameEventRaceSounds::AddForRace(int32_t column, const std::string& name) {
    // The column's count is also its next free row, so a full column refuses the sound.
    if (column < 0 || column >= kColumns || m_counts[column] >= kRows) return false;
    m_sounds[m_counts[column]++][column] = name;
    return true;
}

bool GameEventRaceSounds::AddForAll(const std::string& name) {
    const int32_t row = m_counts[0];
    if (row >= kRows) return false;
    for (int32_t c = 0; c < kColumns; ++c) {
        m_sounds[row][c] = name;
        m_counts[c] = row + 1;
    }
    // Marks the row as common to all races, so that Copy passes over it.
    m_shared[row] = true;
    return true;
}

// Copies column b into a, row by row, skipping shared rows and those a already fills. If b has
// three sounds of its own and a has one, rows 1 and 2 are copied and a's count goes from 1 to 3.
void GameEventRaceSounds::Copy(int32_t a, int32_t b) {
    if (a < 0 || a >= kColumns || b < 0 || b >= kColumns) return;
    for (int32_t i = 0; i < m_counts[b] && m_counts[a] < kRows; ++i) {
        if (!m_sounds[i][a].empty() || m_shared[i]) continue;
        m_sounds[i][a] = m_sounds[i][b];
        ++m_counts[a];
    }
}

// ---- firing ----

bool GameEvent::IntervalPassed() const { return Now() - lastFired >= triggerInterval; }

void GameEvent::ShowText() const {
    if (text.empty()) return;
    if (GameEventServices& s = GetGameEventServices(); s.addChatMessage)
        s.addChatMessage(LocalizedText(text.c_str()));
}

// An event that is not global fires only for the local player's team. A refused trigger changes
// nothing: neither the saved locations nor the time of the last firing.
bool GameEvent::Trigger(const Vector3& position, int32_t team, const Race* race) {
    if (!global && team != GetLocalPlayerTeam()) return false;
    if (!IntervalPassed()) return false;
    if (saveLocation) {
        // Runs from the oldest slot down so that no entry is overwritten before it has moved: A,
        // B, C with a new D becomes D, A, B.
        for (int32_t i = kSavedLocations - 1; i > 0; --i) s_locations[i] = s_locations[i - 1];
        s_locations[0] = position;
        if (s_locationCount < kSavedLocations) ++s_locationCount;
        // The next request for a location starts again at the newest.
        s_locationCursor = 0;
    }
    // Needed for silent events too, since this call also restarts the interval.
    PlaySound(race);
    // A position outside the terrain map gets no marker, but the sound and text still follow.
    if (marker && GetTerramap().Contains(position)) {
        marker->position = position;
        if (GameEventServices& s = GetGameEventServices(); s.addRadarMarker) s.addRadarMarker(*marker);
    }
    ShowText();
    return true;
}

// An explicit race takes precedence over the subject's own.
bool GameEvent::TriggerForObject(const GameEventSubject* subject, const Race* race) {
    if (!subject) return false;
    return Trigger(subject->position, subject->team, race ? race : subject->race);
}

// While no local race is set, every race passes. There is no position here, so no location is
// saved and no marker shown.
bool GameEvent::TriggerForRace(const Race* race) {
    if (LocalRace && !global && race != LocalRace) return false;
    if (!IntervalPassed()) return false;
    PlaySound(race);
    ShowText();
    return true;
}

// Has no team or race check: the interval alone can hold it back.
bool GameEvent::TriggerLocal() {
    if (!IntervalPassed()) return false;
    PlaySound(LocalRace);
    ShowText();
    return true;
}

// Returns the file name it played, or null if there was none. The text belongs to the event, so it
// must not be used after the events are freed.
const char* GameEvent::PlaySound(const Race* race) {
    // Set before the early returns, so the interval also runs for events that play nothing.
    lastFired = Now();
    const std::string* chosen = nullptr;
    // With a race and a table the single sound is no fallback: a race without sounds stays silent.
    // The single sound serves events without a table and calls without a race.
    if (race && raceSounds) {
        const int32_t column = ColumnOf(race);
        if (column < 0) return nullptr;
        const int32_t n = raceSounds->Count(column);
        // Also keeps a range of zero away from the generator.
        if (n == 0) return nullptr;
        // A local choice: the free-running generator, never the lockstep one.
        const int32_t row = int32_t(g_freeRandom->Rand(uint32_t(n)));
        chosen = &raceSounds->At(row, column);
    } else if (!sound.empty()) {
        chosen = &sound;
    }
    if (!chosen || chosen->empty()) return nullptr;
    PlayEventSound(*chosen, soundPriority, voice);
    return chosen->c_str();
}

// One shared instance, made on first use. Its members are tested before each call here, so a
// service that is not set is skipped.
GameEventServices& GetGameEventServices() {
    static GameEventServices s_services;
    return s_services;
}

// ---- the list ----

void LoadGameEventsFromText(const char* text, size_t length) {
    // The old events go first, so pointers obtained from the find functions are invalid after any
    // load.
    FreeGameEvents();
    s_events.reserve(kReservedEvents);
    std::string_view rest(text ? text : "", text ? length : 0);
    std::unique_ptr<GameEvent> current;
    int32_t number = 0;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // The last line may lack a newline; the rest is then emptied, which ends the loop.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (current) {
            // Moving the event out leaves current null, so the next line is again searched for an
            // opening brace.
            if (ReadBodyLine(*current, line)) s_events.push_back(std::move(current));
            continue;
        }
        const size_t brace = line.find('{');
        if (brace == std::string_view::npos) continue;
        current = std::make_unique<GameEvent>();
        // Numbers follow the order of opening. Events do not nest and only the last can be left
        // unclosed, so each number equals its index in s_events, which GetGameEvent relies on.
        current->number = number++;
        std::string_view name = line.substr(0, brace);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        // Longer names are cut to leave room for the terminator, and lookups must use the cut
        // form.
        const size_t n = std::min(name.size(), size_t(GameEvent::kNameChars - 1));
        std::memcpy(current->name, name.data(), n);
        current->name[n] = '\0';
    }
    if (current) LLOG(LOG_DIAG, LOG_LOG, "GameEvent %s is not closed: dropped.\n", current->name);
}

void LoadGameEvents() {
    // Body lines look up races by name, so the race list has to exist before parsing.
    if (RaceLoader::GetRaceCount() == 0) OpenRaces();
    // Done before the file is looked for, so every failure below leaves an empty list rather than
    // the old events.
    FreeGameEvents();
    if (!g_pDataFileSystem) return;
    std::string path = std::string(LanguageFolder()) + "\\events.dat";
    LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(path.c_str());
    // A language without its own file falls back to the English one.
    if (!file) file = g_pDataFileSystem->FindFileByPath("English\\events.dat");
    if (!file) {
        LLOG(LOG_DIAG, LOG_LOG, "%s not found: no game events\n", path.c_str());
        return;
    }
    uint8_t* bytes = g_pDataFileSystem->LoadFile(file, nullptr, 0);
    // Null is a failure only if the file has content; an empty file goes on and yields no events.
    if (!bytes && file->m_size != 0) return;
    LoadGameEventsFromText(reinterpret_cast<const char*>(bytes), file->m_size);
    // The parser copies what it keeps, so the buffer can go now.
    delete[] bytes;
}

// Saved locations are not touched here; ResetGameEvents clears those.
void FreeGameEvents() {
    s_events.clear();
    s_events.shrink_to_fit();
}

// Keeps the loaded events but lets each one fire again regardless of its interval, and forgets the
// saved locations.
void ResetGameEvents() {
    for (auto& e : s_events) e->lastFired = GameEvent::kNeverFired;
    s_locationCount = 0;
    s_locationCursor = 0;
}

// The match is case-sensitive, and of events with the same name the first in the file is found.
GameEvent* FindGameEvent(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (auto& e : s_events)
        if (std::strcmp(e->name, name) == 0) return e.get();
    return nullptr;
}

int32_t FindGameEventNumber(const char* name) {
    const GameEvent* e = FindGameEvent(name);
    return e ? e->number : -1;
}

GameEvent* GetGameEvent(int32_t number) {
    return number >= 0 && number < int32_t(s_events.size()) ? s_events[size_t(number)].get() : nullptr;
}

int32_t GetGameEventCount() { return int32_t(s_events.size()); }

// Cycles from newest to oldest and round again: with two saved, three calls give the newest, the
// older and the newest. When none is saved, out is left alone.
bool NextGameEventLocation(Vector3& out) {
    if (s_locationCount == 0) return false;
    if (s_locationCursor >= s_locationCount) s_locationCursor = 0;
    out = s_locations[s_locationCursor++];
    return true;
}

int32_t GetGameEventLocationCount() { return s_locationCount; }

void SetGameEventClock(float (*clock)()) { s_clock = clock; }
