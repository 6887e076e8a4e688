// Captains: the voice of a craft. Every event a ship reports is one entry of
// a fixed table of 86 voice events; the captain decides whether, how and by
// whom it is spoken, builds the sound name and queues the line with the
// voice queue. Shared timers keep one kind of line from repeating too
// often, a small delay queue spaces lines that arrive together, and the
// captain counts enemies newly seen by its ship. A captain also holds a
// name, a captain number (the recorded voice set; 0 is silent) and four
// skills bought with skill points.
//
// Threads: main thread. State: the number, name, skills and points are
// simulation state (saved with the game); the timers, pending voices,
// ready flags and seen enemies are presentation (local, never saved or
// summed), and every draw they make uses the free-running generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Craft;
class FileReader;
class FileWriter;

constexpr int32_t kVoiceEventCount = 86;

// Event indices the rest of the game names.
enum VoiceEventIndex : int32_t {
    VOICE_ACKN = 0,
    VOICE_ATT = 1,
    VOICE_SELECT = 8,
    VOICE_DEAD = 20,
    VOICE_ENEMYDEAD = 25,
    VOICE_ENEMYDETECTED = 26,
    VOICE_ARR = 30,
    VOICE_WARPDESTINATION = 31,
    VOICE_VORLANCEREADY = 32,
    VOICE_VEXONREADY = 33,
    VOICE_VORLANCELOCKED = 34,
    VOICE_VEXONLOCKED = 35,
    VOICE_ENEMIESDETECTED = 41,
    VOICE_SKARNSPOTTED = 45,
    VOICE_VARRAKSPOTTED = 46,
    VOICE_SORVANISPOTTED = 47,
    VOICE_TAKINGDAMAGE = 48,
    VOICE_DAMAGEREPORT = 68,
    VOICE_HAILFAIL = 73,
    VOICE_SCANFAIL = 74,
    VOICE_CLOAKDETECTED = 77,
    VOICE_CONCORDSPOTTED = 80,
    VOICE_ID = 81,
    VOICE_TAUNT_SCANNED = 82,
    VOICE_TAUNT_HAILED = 83,
    VOICE_TAUNT_BOARDED = 84,
    VOICE_TAUNT_GENERIC = 85,
};

// Speaker bits of an event: the captain, the fleet voice, the crew.
constexpr uint8_t kSpeakerCaptain = 1, kSpeakerFleet = 2, kSpeakerCrew = 4;

// The event's name (the last part of its sound names), null outside 0..85.
const char* VoiceEventName(int32_t event);
uint8_t VoiceEventSpeakers(int32_t event);
// The index of the last entry of that exact name; 0 when none.
int32_t VoiceEventFromName(const char* name);

// Tunables (float, "Game Object/Craft/Captain").
extern float cfgVexonReadyTime, cfgDestinationTime, cfgCommandTime, cfgEnemyDetectTime, cfgNebulaTime,
    cfgTakingDamageTime, cfgCloakDetectedTimer, cfgDamageDelay, cfgDamageReportTimer, cfgWarpGoTimer,
    cfgWarpStopTimer, cfgDamageReportPercentage, cfgAttackDelay, cfgSelectDelay, cfgTauntTimer,
    cfgFleetIDDelay, cfgSelectTimer;

// Where a spoken line goes: the sound-group pick and the voice queue of the
// audio layer, and the cut-scene test. Tests put a recording queue here.
struct CaptainVoiceOutput {
    const char* (*pickFromGroup)(const char* group);
    void (*queueLine)(const char* file, int32_t kind, bool queued, int32_t level, int32_t key, float delay,
                      bool klaxon);
    bool (*cutSceneCurrent)();
    // Told of every event a craft reports, spoken or not (tests); none by
    // default.
    void (*reported)(Craft& craft, int32_t event);
};
CaptainVoiceOutput& GetCaptainVoiceOutput();
// Back to the audio layer's functions.
void ResetCaptainVoiceOutput();

class Captain {
public:
    static constexpr int32_t kSkills = 4;
    static constexpr int32_t kNameChars = 64;

    // A new captain for the craft, assigned from the craft's team as the
    // rules of named, era and fleet captains say. Made through NewCaptain.
    explicit Captain(Craft* craft);
    ~Captain();
    Captain(const Captain&) = delete;
    Captain& operator=(const Captain&) = delete;

    void Speak(int32_t event, bool fromQueue);
    void Update(float dt);
    void UpdateVorlanceReady(int32_t readyCount, bool locked);
    void UpdateVexonReady(int32_t readyCount, bool locked);
    void UpdateDetectedEnemies(const std::vector<uint32_t>& seen);
    void AnnounceCommFailure(int32_t kind);
    void Taunt(int32_t kind);
    bool IsTauntingRace() const;
    bool TryAssignNumber(int32_t n);
    float GetSkillShortfall(int32_t skill) const;
    bool CanAffordSkill(int32_t skill) const;
    bool BuySkill(int32_t skill);
    static int32_t CaptainNumberFromName(const char* name);

    // Off its craft: the pending voices and the craft go.
    void Reset();
    // Serves the craft (and remembers its ship class).
    void SetCraft(Craft* craft);
    Craft* GetCraft() const { return m_craft; }

    int32_t GetNumber() const { return m_number; }
    void SetNumber(int32_t n) { m_number = n; }
    const std::string& GetName() const { return m_name; }
    int32_t GetSkillLevel(int32_t skill) const {
        return skill >= 0 && skill < kSkills ? m_skillLevels[skill] : 0;
    }
    float GetPointsAvailable() const { return m_pointsAvailable; }
    void SetPointsAvailable(float p) { m_pointsAvailable = p; }
    float GetPointsSpent() const { return m_pointsSpent; }
    // The ship class of the craft it last served (pool preference).
    int32_t GetShipClass() const { return m_shipClass; }
    // Experience: no rule grows it yet, so both values are 0.
    float GetExperience() const { return m_experience[0] + m_experience[1]; }

    // The saved record of one captain.
    bool Save(FileWriter& w) const;
    static Captain* LoadNew(FileReader& r);

private:
    Captain() = default;
    const char* SelectSpeaker(int32_t event) const;
    void Queue(int32_t event, float delay);
    bool HasPending(int32_t event) const;
    bool IsFocus() const;

    Craft* m_craft = nullptr;
    std::string m_name = "Captain";
    int32_t m_number = 0;
    int32_t m_voiceSlot = 0;
    float m_pointsSpent = 0.0f;
    float m_pointsAvailable = 0.0f;
    int32_t m_skillLevels[kSkills] = {};
    bool m_beamReadySaid = false, m_torpedoReadySaid = false;
    bool m_beamLockedSaid = false, m_torpedoLockedSaid = false;
    float m_selectTimer = 0.0f;
    std::vector<uint32_t> m_detectedEnemies;
    int32_t m_shipClass = -1;
    float m_experience[2] = {};
};

// Captains live for the game: every one made is kept here until the game
// closes (after its objects are gone), while crafts and the teams' pools
// hold them.
Captain* NewCaptain(Craft* craft);
void ReleaseCaptains();

// The pooled captains of a team (captains whose crafts were lost), oldest
// first.
std::vector<Captain*>& CaptainPoolOf(int32_t team);
bool IsInCaptainPool(const Captain& captain, int32_t team);
// The pooled captain a new craft of that team and ship class takes: the
// first of its ship class, else the first; null for an empty pool.
Captain* ChooseFromPool(int32_t team, int32_t shipClass);

// Once per game cycle: the shared timers advance and due pending lines are
// spoken.
void TickCaptainVoices(float dt);
// The game closes: no line waits, and the timers start afresh.
void ClearPendingVoices();
// Inspection (tests): lines waiting, and the shared timer of a slot.
int32_t PendingVoiceCount();
float VoiceTimer(int32_t slot);

// The "Captains" world block: each craft's captain, each team's free and
// used numbers, named-captain flag and pooled captains.
bool SaveCaptains(FileWriter& w);
bool LoadCaptains(FileReader& r);
