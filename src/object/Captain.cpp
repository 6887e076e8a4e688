/*
 * Gives crafts their captains and decides which voice lines they speak. Speak picks a speaker,
 * holds a line back by timers that the captains share, builds a sound name from race, captain
 * number and event, and hands it to s_output; the Update and announce methods turn changes of
 * state into calls of it. Lines that must wait sit in s_pending until TickCaptainVoices speaks
 * them. s_captains owns the captains, while team pools and waiting lines hold plain pointers to
 * them. Captains and pools are saved, timers and waiting lines are not.
 */
#include "object/Captain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/VoiceQueue.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/FleetVoiceCounts.h"
#include "object/GameObjectClass.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"

float cfgVexonReadyTime = 10.0f;
float cfgDestinationTime = 1.5f;
float cfgCommandTime = 5.0f;
float cfgEnemyDetectTime = 30.0f;
float cfgNebulaTime = 10.0f;
float cfgTakingDamageTime = 15.0f;
float cfgCloakDetectedTimer = 10.0f;
float cfgDamageDelay = 2.0f;
float cfgDamageReportTimer = 10.0f;
float cfgWarpGoTimer = 100.0f;
float cfgWarpStopTimer = 100.0f;
float cfgDamageReportPercentage = 0.5f;
float cfgAttackDelay = 2.0f;
float cfgSelectDelay = 1.5f;
float cfgTauntTimer = 30.0f;
float cfgFleetIDDelay = 1.5f;
float cfgSelectTimer = 5.0f;

namespace {

constexpr char kConfigPath[] = "Game Object/Craft/Captain";
struct Tunable {
    const char* name;
    float* value;
    float fallback;
};
// The fallbacks repeat the initial values of the variables above, so a changed default must be
// changed in both places.
const Tunable kTunables[] = {
    {"cfgVexonReadyTime", &cfgVexonReadyTime, 10.0f},
    {"cfgDestinationTime", &cfgDestinationTime, 1.5f},
    {"cfgCommandTime", &cfgCommandTime, 5.0f},
    {"cfgEnemyDetectTime", &cfgEnemyDetectTime, 30.0f},
    {"cfgNebulaTime", &cfgNebulaTime, 10.0f},
    {"cfgTakingDamageTime", &cfgTakingDamageTime, 15.0f},
    {"cfgCloakDetectedTimer", &cfgCloakDetectedTimer, 10.0f},
    {"cfgDamageDelay", &cfgDamageDelay, 2.0f},
    {"cfgDamageReportTimer", &cfgDamageReportTimer, 10.0f},
    {"cfgWarpGoTimer", &cfgWarpGoTimer, 100.0f},
    {"cfgWarpStopTimer", &cfgWarpStopTimer, 100.0f},
    {"cfgDamageReportPercentage", &cfgDamageReportPercentage, 0.5f},
    {"cfgAttackDelay", &cfgAttackDelay, 2.0f},
    {"cfgSelectDelay", &cfgSelectDelay, 1.5f},
    {"cfgTauntTimer", &cfgTauntTimer, 30.0f},
    {"cfgFleetIDDelay", &cfgFleetIDDelay, 1.5f},
    {"cfgSelectTimer", &cfgSelectTimer, 5.0f},
};
struct RegisterTunables {
    // Held by pointer, so a registrar keeps its address when the vector grows.
    std::vector<std::unique_ptr<LConfigValue::Registrar>> regs;
    RegisterTunables() {
        for (const Tunable& t : kTunables)
            regs.push_back(
                std::make_unique<LConfigValue::Registrar>(t.name, kConfigPath, t.value, t.fallback, true));
    }
} s_registerTunables;

// The place in kEvents is the event number that GroupOf, IsSystemLine and IsOnlineLine switch on,
// so a line inserted in the middle would shift their cases. The speakers value is a mask of the
// kSpeaker bits; with 0, as for "repair", SelectSpeaker finds nobody and Speak drops the line.
struct VoiceEvent {
    const char* name;
    uint8_t speakers;
};
// "takingdamage" is spoken by the fleet voice and the crew like the other
// damage lines: with no speaker at all its own timer and fleet rule could
// never be reached.
constexpr VoiceEvent kEvents[kVoiceEventCount] = {
    {"ackn", 6},
    {"att", 7},
    {"move", 6},
    {"repair", 0},
    {"cloak", 7},
    {"decloak", 7},
    {"commandpost", 0},
    {"scan", 5},
    {"select", 2},
    {"level", 0},
    {"enginesdead", 6},
    {"enginesdown", 4},
    {"hull10", 7},
    {"hull50", 6},
    {"sensorsdead", 6},
    {"sensorsdown", 4},
    {"shields50", 4},
    {"shieldsdead", 6},
    {"weaponsdead", 6},
    {"weaponsdown", 4},
    {"dead", 6},
    {"enemyweapons", 4},
    {"enemyshields", 4},
    {"enemyengines", 4},
    {"enemysensors", 4},
    {"enemydead", 6},
    {"enemydetected", 6},
    {"warpgo", 7},
    {"warpstop", 4},
    {"stop", 5},
    {"arr", 2},
    {"warpdestination", 6},
    {"vorlanceready", 5},
    {"vexonready", 5},
    {"vorlancelocked", 4},
    {"vexonlocked", 4},
    {"vexonsout", 6},
    {"vexonsloading", 4},
    {"shieldgendown", 4},
    {"repairstart", 7},
    {"repairstop", 6},
    {"enemiesdetected", 6},
    {"nebulaenter", 4},
    {"nebulaexit", 4},
    {"warpfail", 6},
    {"skarnspotted", 6},
    {"varrakspotted", 6},
    {"sorvanispotted", 6},
    {"takingdamage", 6},
    {"hitenemyweapons", 4},
    {"hitenemysensors", 4},
    {"hitenemyengines", 4},
    {"hitenemyshieldgen", 4},
    {"enemyshieldgen", 4},
    {"skarndead", 6},
    {"varrakdead", 6},
    {"sorvanidead", 6},
    {"divertenergy", 4},
    {"fullengine", 5},
    {"fullweapon", 5},
    {"fullshield", 5},
    {"hail", 5},
    {"awayteam", 5},
    {"lrscan", 7},
    {"tractorbeam", 5},
    {"firespecial", 4},
    {"objective", 5},
    {"victory", 5},
    {"damagereport", 1},
    {"weapononline", 6},
    {"sensoronline", 6},
    {"engineonline", 6},
    {"shieldonline", 6},
    {"hailfail", 4},
    {"scanfail", 4},
    {"docking", 5},
    {"dockfail", 4},
    {"cloakdetected", 6},
    {"tractorbeamoff", 5},
    {"concorddead", 6},
    {"concordspotted", 6},
    {"id", 2},
    {"taunt_scanned", 2},
    {"taunt_hailed", 2},
    {"taunt_boarded", 2},
    {"taunt_generic", 2},
};

// --- shared state (presentation) ---

constexpr int32_t kTimerSlots = 16;
// Seconds since a line of the slot was last spoken, shared by the captains. Slot 0 is for lines
// without a limit, since GroupOf gives it a threshold of 0. For slot 5 Speak uses the captain's
// own m_selectTimer instead.
float s_timers[kTimerSlots];
// The captain is a plain pointer, so a captain's entries must leave the list before it dies;
// Reset, the destructor and ReleaseCaptains see to that.
struct PendingVoice {
    Captain* captain;
    float delay;
    int32_t event;
};
std::vector<PendingVoice> s_pending;
// Waiting attack and select lines of the captains together. They rise with Queue in Speak and fall
// when TickCaptainVoices takes a line out; a count left too high would block new lines at
// kMaxQueuedLines.
int32_t s_queuedAttacks = 0;
int32_t s_queuedSelects = 0;
// At most this many attack or select lines wait at once.
constexpr int32_t kMaxQueuedLines = 3;

// The limited slots start at their full interval, so the first line of a kind is not held back.
// With cfgEnemyDetectTime at 30, slot 7 starts at 30 and passes its test at once.
void ResetTimers() {
    const float start[kTimerSlots] = {0.0f,
                                      cfgVexonReadyTime,
                                      cfgWarpGoTimer,
                                      cfgWarpStopTimer,
                                      cfgDestinationTime,
                                      0.0f,
                                      cfgCommandTime,
                                      cfgEnemyDetectTime,
                                      cfgNebulaTime,
                                      cfgTakingDamageTime,
                                      cfgCloakDetectedTimer,
                                      cfgDamageReportTimer,
                                      cfgAttackDelay,
                                      cfgSelectDelay,
                                      cfgTauntTimer,
                                      0.0f};
    std::copy(start, start + kTimerSlots, s_timers);
}
struct TimersAtStart {
    TimersAtStart() { ResetTimers(); }
} s_timersAtStart;

// Every captain of the game and the teams' pools.
std::vector<std::unique_ptr<Captain>> s_captains;
std::vector<Captain*> s_pools[kTeamTableSize];

const char* PickFromGroup(const char* group) { return AudioPickSoundFromSoundGroup(group); }
bool CutSceneCurrent() { return AudioCutSceneCurrent(); }
// The way out to the audio code. Speak tests each of these pointers before it uses it, so an entry
// may be null.
CaptainVoiceOutput s_output = {&PickFromGroup, &AudioQueueVoiceLine, &CutSceneCurrent, nullptr};

const Race* TeamRace(const Craft& craft) {
    if (!TeamsExist()) return nullptr;
    const Team* t = GetTeam(craft.GetTeam());
    return t ? t->race : nullptr;
}
const Race* ClassRace(const Craft& craft) { return craft.GetClass().m_race; }
bool RaceIs(const Race* race, const char* name) { return race && std::strcmp(race->name, name) == 0; }
Team* TeamOf(const Craft& craft) {
    const int32_t t = craft.GetTeam();
    return TeamsExist() && t >= 0 && t < kTeamTableSize ? GetTeam(t) : nullptr;
}

// Race index 0..3 of a race, -1 for none or another.
int32_t RaceIndex(const Race* race) {
    if (!race) return -1;
    const int32_t i = RaceLoader::GetRaceIndex(race);
    return i >= 0 && i <= 3 ? i : -1;
}

// Years before 2150 and after 2401 both give 3. For example 2201 gives 0 and 2202 gives 1.
int32_t EraForYear(int32_t year) {
    if (year >= 2150 && year <= 2201) return 0;
    if (year >= 2202 && year <= 2301) return 1;
    if (year >= 2302 && year <= 2401) return 2;
    return 3;
}

// The craft service, where one is set, decides in place of the transport; without either the
// answer is false.
bool IsSinglePlayerMission() {
    const CraftServices& cs = GetCraftServices();
    if (cs.isSinglePlayerMission) return cs.isSinglePlayerMission();
    Transport* t = Transport::GetWorldTransport();
    return t && t->IsSinglePlayerMission();
}

int32_t SetupEra() {
    Transport* t = Transport::GetWorldTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return setup ? setup->GetEra() : 2;
}

// The craft's name as a sound name part: the faction's prefix goes and
// characters a file name can't carry become "_".
std::string SoundNamePart(const char* craftName, bool firstFaction, bool secondFaction) {
    std::string s = craftName ? craftName : "";
    // rfind with position 0 looks at the start alone, so a prefix further inside the name stays.
    // "CNV Kestrin" becomes "Kestrin" when firstFaction is set.
    if (firstFaction && s.rfind("CNV ", 0) == 0) s.erase(0, 4);
    if (secondFaction && s.rfind("VRS ", 0) == 0) s.erase(0, 4);
    for (char& c : s) {
        if (c == ' ' || c == '\'' || c == '-') c = '_';
        // Where char is signed this byte is negative and would not equal 0xE3 without the cast.
        if (static_cast<unsigned char>(c) == 0xE3) c = 'a';
    }
    return s;
}

// How a line is limited and queued: the timer slot that must have reached the threshold, the
// priority for the voice queue, and whether the captain's voice slot goes with it.
struct EventGroup {
    int32_t slot;
    float threshold;
    int32_t priority;
    bool dedupe;  // the voice slot as level; else -1
};

// Built afresh on each call, so a changed cfg value counts from the next line on. Lines that share
// a slot silence one another: after "enemydetected" the "spotted" lines wait for
// cfgEnemyDetectTime too.
EventGroup GroupOf(int32_t e) {
    switch (e) {
        case 1:
            return {12, 0.0f, 0, true};
        case 8:
            return {5, cfgSelectTimer, 1, true};
        case 28:
        case 29:
            return {4, cfgDestinationTime, 0, false};
        case 0:
        case 2:
        case 37:
            return {6, cfgCommandTime, 0, false};
        case 27:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
            return {6, cfgCommandTime, 1, true};
        case 30:
            return {4, cfgDestinationTime, 1, true};
        case 48:
            return {9, cfgTakingDamageTime, 1, true};
        case 42:
        case 43:
            return {8, cfgNebulaTime, 1, true};
        case 26:
        case 41:
        case 45:
        case 46:
        case 47:
        case 80:
            return {7, cfgEnemyDetectTime, 1, true};
        case 77:
            return {10, cfgCloakDetectedTimer, 1, true};
        case 68:
            return {11, cfgDamageReportTimer, 1, true};
        case 85:
            return {14, cfgTauntTimer, 0, false};
        case 20:
            return {0, 0.0f, 2, false};
        case 4:
        case 5:
        case 7:
        case 44:
        case 49:
        case 50:
        case 51:
        case 52:
        case 57:
        case 58:
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
        case 65:
        case 78:
            return {0, 0.0f, 0, false};
        default:
            return {0, 0.0f, 1, true};
    }
}

bool IsSystemLine(int32_t e) {
    switch (e) {
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 18:
        case 19:
        case 38:
            return true;
        default:
            return false;
    }
}

// The four "online" lines and 40, "repairstop".
bool IsOnlineLine(int32_t e) { return e == 69 || e == 70 || e == 71 || e == 72 || e == 40; }

SRandom& FreeRandom() { return *g_freeRandom; }

}  // namespace

// --- the event table ---

const char* VoiceEventName(int32_t event) {
    return event >= 0 && event < kVoiceEventCount ? kEvents[event].name : nullptr;
}

uint8_t VoiceEventSpeakers(int32_t event) {
    return event >= 0 && event < kVoiceEventCount ? kEvents[event].speakers : 0;
}

// Null and unknown names give 0, which is also the number of "ackn", so the caller can't tell them
// apart.
int32_t VoiceEventFromName(const char* name) {
    if (!name) return 0;
    int32_t found = 0;
    for (int32_t i = 0; i < kVoiceEventCount; ++i)
        if (std::strcmp(kEvents[i].name, name) == 0) found = i;
    return found;
}

CaptainVoiceOutput& GetCaptainVoiceOutput() { return s_output; }
void ResetCaptainVoiceOutput() {
    s_output = {&PickFromGroup, &AudioQueueVoiceLine, &CutSceneCurrent, nullptr};
}

// --- assignment ---

Captain::Captain(Craft* craft) : m_craft(craft) {
    m_selectTimer = cfgSelectTimer;
    if (!craft) return;
    const CraftClass& cls = craft->GetCraftClass();
    m_shipClass = cls.m_shipClass;
    Team* team = TeamOf(*craft);
    Race* race = team ? team->race : nullptr;
    m_name = race ? race->NextCaptainName() : "Captain";
    if (!team) return;
    // Takes 10 and 11 out of the team's pool before a number is drawn for this craft.
    if (std::strcmp(craft->GetCraftName(), "CNV Kestrin") == 0) {
        team->RemoveCaptain(10);
        team->RemoveCaptain(11);
    }
    const bool concord = RaceIs(race, "concord");
    const bool mission = IsSinglePlayerMission();
    if (!cls.m_specificCaptain.empty()) {
        // Leaves before a number is taken, so the team's pool and its named captain stay as they
        // were.
        if (cls.m_specificCaptain == "NoCaptain") return;
        // In a single-player mission the flag stands for the era's captain.
        const bool eraCaptainWaits = mission && team->IsNamedCaptainAvailable();
        const int32_t n = CaptainNumberFromName(cls.m_specificCaptain.c_str());
        if (concord && !eraCaptainWaits && n > 0 && !team->IsCaptainAssigned(n) &&
            team->IsNamedCaptainAvailable()) {
            m_number = n;
            team->SetNamedCaptainAvailable(false);
            team->RemoveCaptain(n);
            team->AssignCaptain(n);
            return;
        }
    }
    if (mission && concord && team->IsNamedCaptainAvailable()) {
        int32_t era = SetupEra();
        // Era 3 leaves the choice to the class's start year: 2250 gives era 1 and so number 4. If
        // the year gives 3 as well, the number is 0, and with 0 Speak lets nothing but taunts
        // through.
        if (era == 3) era = EraForYear(cls.m_startYear);
        const int32_t n = era == 0 ? 3 : era == 1 ? 4 : era == 2 ? 2 : 0;
        m_number = n;
        // The flag goes down with the assignment, so the team's next craft does not get the same
        // named captain.
        team->SetNamedCaptainAvailable(false);
        team->RemoveCaptain(n);
        team->AssignCaptain(n);
        return;
    }
    m_number = team->TakeCaptain();
}

Captain::~Captain() {
    s_pending.erase(std::remove_if(s_pending.begin(), s_pending.end(),
                                   [this](const PendingVoice& p) { return p.captain == this; }),
                    s_pending.end());
}

// Cuts the captain loose from its craft without destroying it; the object stays in s_captains. The
// two counts go down with its waiting lines so that other captains can queue again.
void Captain::Reset() {
    for (const PendingVoice& p : s_pending) {
        if (p.captain != this) continue;
        if (p.event == VOICE_ATT) --s_queuedAttacks;
        if (p.event == VOICE_SELECT) --s_queuedSelects;
    }
    s_pending.erase(std::remove_if(s_pending.begin(), s_pending.end(),
                                   [this](const PendingVoice& p) { return p.captain == this; }),
                    s_pending.end());
    m_detectedEnemies.clear();
    m_craft = nullptr;
}

void Captain::SetCraft(Craft* craft) {
    m_craft = craft;
    if (craft) m_shipClass = craft->GetCraftClass().m_shipClass;
}

// The numbers start at 1 in the order of the table, so "Dovrin" is 3; 0 means no such captain.
int32_t Captain::CaptainNumberFromName(const char* name) {
    static const char* const kNamed[5] = {"Castell", "Orlen", "Dovrin", "Tavish", "Maelor"};
    for (int32_t i = 0; name && i < 5; ++i)
        if (std::strcmp(name, kNamed[i]) == 0) return i + 1;
    return 0;
}

// True means that the team already has n, and m_number is left alone; false means that n was taken
// over. The team's own lists are not changed here.
bool Captain::TryAssignNumber(int32_t n) {
    const Team* team = m_craft ? TeamOf(*m_craft) : nullptr;
    if (team && team->HasCaptain(n)) return true;
    m_number = n;
    return false;
}

// --- skills ---

float Captain::GetSkillShortfall(int32_t skill) const {
    if (skill < 0 || skill >= kSkills) return 0.0f;
    const Race* race = m_craft ? TeamRace(*m_craft) : nullptr;
    // Beyond the last level the last price is used, which keeps the read inside skillVectors.
    const int32_t level = std::min(m_skillLevels[skill], Race::kSkillLevels - 1);
    const float cost = race ? race->skillVectors[skill][level].x : 0.0f;
    return cost - m_pointsAvailable;
}

bool Captain::CanAffordSkill(int32_t skill) const {
    // The range test is needed as well, because GetSkillShortfall gives 0 for a bad skill and that
    // would read as affordable.
    return skill >= 0 && skill < kSkills && GetSkillShortfall(skill) <= 0.0f;
}

bool Captain::BuySkill(int32_t skill) {
    if (!CanAffordSkill(skill)) return false;
    // Adding the points back to the shortfall gives the price: -20 and 50 make 30. It must be
    // worked out before m_pointsAvailable changes.
    const float cost = GetSkillShortfall(skill) + m_pointsAvailable;
    m_pointsAvailable -= cost;
    m_pointsSpent += cost;
    ++m_skillLevels[skill];
    return true;
}

// --- speaking ---

bool Captain::IsFocus() const { return m_craft && m_craft->m_IsCurrentlyFocusEntity; }

// Without the focus nobody but the fleet voice can speak. With it captain and crew go first, by an
// even draw where both may speak, and the fleet voice is left for the select and id lines. Null
// means the line is not spoken.
const char* Captain::SelectSpeaker(int32_t event) const {
    const uint8_t m = VoiceEventSpeakers(event);
    if (IsFocus()) {
        if (m & kSpeakerCaptain) {
            if (m & kSpeakerCrew) return FreeRandom().Rand(2) == 0 ? "cap" : "cre";
            return "cap";
        }
        if (m & kSpeakerCrew) return "cre";
        if ((event == VOICE_SELECT || event == VOICE_ID) && (m & kSpeakerFleet)) return "fle";
        return nullptr;
    }
    return (m & kSpeakerFleet) ? "fle" : nullptr;
}

bool Captain::HasPending(int32_t event) const {
    for (const PendingVoice& p : s_pending)
        if (p.captain == this && p.event == event) return true;
    return false;
}

void Captain::Queue(int32_t event, float delay) { s_pending.push_back({this, delay, event}); }

// Says a line now, queues it for later or drops it, without telling the caller which. fromQueue
// marks a line that has already waited: it skips the delaying rules below, or it could be put off
// again and again.
void Captain::Speak(int32_t event, bool fromQueue) {
    if (!m_craft || event < 0 || event >= kVoiceEventCount) return;
    if (s_output.cutSceneCurrent && s_output.cutSceneCurrent()) return;
    Craft& craft = *m_craft;
    const char* eventName = kEvents[event].name;
    // A taunt goes by the name of its event, skips the speaker choice and needs neither local
    // ownership nor a captain number.
    const bool taunt = std::strstr(eventName, "taunt") != nullptr;
    const Race* teamRace = TeamRace(craft);
    const char* speaker = nullptr;
    bool fleetId = false;
    char letter = 0;
    if (taunt) {
        // The race of the craft's class counts here, while the other lines use the race of its
        // team.
        letter = RaceSoundLetter(ClassRace(craft) ? ClassRace(craft)->name : nullptr);
    } else {
        if (!craft.IsOwnedByLocalNode()) return;
        speaker = SelectSpeaker(event);
        if (!speaker) return;
        // A concord captain numbered 6 or above who speaks with the fleet voice says the id line
        // first, under the rule further down.
        fleetId = std::strcmp(speaker, "fle") == 0 && m_number >= 6 && RaceIs(teamRace, "concord");
        if (m_number == 0) return;
        // A craft whose team is of another race than its class gives no select line.
        if (event == VOICE_SELECT && teamRace != ClassRace(craft)) return;
        letter = RaceSoundLetter(teamRace ? teamRace->name : nullptr);
    }
    if (!letter) return;

    const EventGroup g = GroupOf(event);
    if (!fromQueue) {
        // Spaces out attack lines: within cfgAttackDelay of the last one a new line waits, one per
        // captain. With a delay of 2 and nothing queued, three captains get 2, 4 and 6 seconds; a
        // fourth is dropped.
        if (event == VOICE_ATT && RaceIs(teamRace, "concord") && s_timers[12] < cfgAttackDelay) {
            if (s_queuedAttacks < kMaxQueuedLines && !HasPending(event)) {
                Queue(event, static_cast<float>(s_queuedAttacks + 1) * cfgAttackDelay);
                ++s_queuedAttacks;
            }
            return;
        }
        if (event == VOICE_SELECT) {
            // The same scheme for select lines, on slot 13, for the captains together. The
            // captain's own select timer is tested later and must have run out as well.
            if (s_timers[13] < cfgSelectDelay) {
                if (s_queuedSelects < kMaxQueuedLines && !HasPending(event)) {
                    Queue(event, static_cast<float>(s_queuedSelects + 1) * cfgSelectDelay);
                    ++s_queuedSelects;
                }
                return;
            }
            s_timers[13] = 0.0f;
        }
        if (IsSystemLine(event)) {
            const float r = FreeRandom().RandScaled(1.0f);
            // When the report may be spoken, it goes first and the system line follows after
            // cfgDamageDelay. With cfgDamageReportPercentage at 0.5 this happens about half the
            // time. The inner call can't come back here, since "damagereport" is no system line.
            if (IsFocus() && r <= cfgDamageReportPercentage && s_timers[11] >= cfgDamageReportTimer) {
                Speak(VOICE_DAMAGEREPORT, false);
                Queue(event, cfgDamageDelay);
                return;
            }
        }
        // System and online lines have a threshold of 0 and will get through. Arrival and damage
        // lines have timers, so those are looked at beforehand; otherwise the id could be spoken
        // for a line that is then dropped.
        const bool fleetIdRule = IsSystemLine(event) || IsOnlineLine(event) ||
                                 (event == VOICE_ARR && s_timers[4] >= cfgDestinationTime) ||
                                 (event == VOICE_TAKINGDAMAGE && s_timers[9] >= cfgTakingDamageTime);
        if (fleetId && fleetIdRule) {
            Speak(VOICE_ID, false);
            // The id is spoken now and the line itself comes back with fromQueue set, which keeps
            // the id from being said twice.
            Queue(event, cfgFleetIDDelay);
            return;
        }
    } else if (event == VOICE_SELECT) {
        // A waited line starts the spacing anew, just as an immediate one does.
        s_timers[13] = 0.0f;
    }
    // The craft may have been deselected while the line was waiting.
    if (event == VOICE_SELECT && !craft.isSelected) return;

    // Select lines are limited per captain, so choosing one ship does not use up the interval of
    // another.
    float& timer = g.slot == 5 ? m_selectTimer : s_timers[g.slot];
    if (timer < g.threshold) return;
    // Zeroed before a sound is found, so a line without a sound still uses up its interval.
    timer = 0.0f;

    char numberText[16];
    // Pads the number to two digits, as the sound names need: 7 gives "07" and 12 gives "12".
    std::snprintf(numberText, sizeof numberText, m_number < 10 ? "0%d" : "%d", int(m_number));
    std::string name;
    bool direct = false;
    if (taunt) {
        name = std::string(1, letter) + "_" + eventName;
    } else {
        std::string line = eventName;
        if ((event == VOICE_SELECT || event == VOICE_ID) &&
            (RaceIs(teamRace, "concord") || RaceIs(teamRace, "varrak") || RaceIs(teamRace, "sorvani"))) {
            // Such a name already is the sound and skips pickFromGroup. For a concord fleet
            // captain 7 on "CNV Kestrin" the select line is the race letter followed by
            // "_fle07_select_Kestrin"; captains 1 to 5 leave the ship's name out.
            direct = true;
            const bool namedFive = RaceIs(teamRace, "concord") && m_number >= 1 && m_number <= 5;
            if (!namedFive)
                line += "_" + SoundNamePart(craft.GetCraftName(), RaceIs(teamRace, "concord"),
                                            RaceIs(teamRace, "varrak"));
        }
        name = std::string(1, letter) + "_" + speaker + numberText + "_" + line;
        if (direct && m_number == 2 && std::strcmp(craft.GetCraftName(), "CNV Brightwell") == 0)
            name += "_02";
        craft.StampVoiceTime(LTimeMilliseconds());
    }
    // True at a tenth of the hull or less, for example 50 of 500. The test of GetMaxHull keeps a
    // craft with no hull value from counting as damaged.
    const bool damaged =
        !taunt && craft.GetMaxHull() > 0.0f && craft.GetHullHealth() <= 0.1f * craft.GetMaxHull();
    const char* sound =
        direct ? name.c_str() : (s_output.pickFromGroup ? s_output.pickFromGroup(name.c_str()) : nullptr);
    if (!sound || !s_output.queueLine) return;
    // Without dedupe the level is -1 in place of the captain's voice slot.
    s_output.queueLine(sound, g.priority, true, g.dedupe ? m_voiceSlot : -1, event, 1.0f, damaged);
    if (!taunt && GetCraftServices().flashShipIcon) GetCraftServices().flashShipIcon(craft.GetHandle());
}

// Handles that no longer lead to a live object are dropped, so UpdateDetectedEnemies compares its
// new list with living objects as of this call.
void Captain::Update(float dt) {
    m_selectTimer += dt;
    m_detectedEnemies.erase(std::remove_if(m_detectedEnemies.begin(), m_detectedEnemies.end(),
                                           [](uint32_t h) { return HandleToLiveGameObject(h) == nullptr; }),
                            m_detectedEnemies.end());
}

// Says "ready" once when a weapon becomes ready and "locked" once per lock. If the lock comes
// first, m_beamReadySaid stays false, and the ready line follows when the lock ends. A count of 0
// arms the ready line again.
void Captain::UpdateVorlanceReady(int32_t readyCount, bool locked) {
    if (readyCount > 0) {
        if (!m_beamReadySaid && !locked) {
            m_beamReadySaid = true;
            Speak(VOICE_VORLANCEREADY, false);
            m_beamLockedSaid = false;
        } else if (locked) {
            if (!m_beamLockedSaid) {
                m_beamLockedSaid = true;
                Speak(VOICE_VORLANCELOCKED, false);
            }
            // Leaves before the last line of the method, which would otherwise be the place where
            // the locked line is armed again.
            return;
        }
    } else {
        m_beamReadySaid = false;
    }
    if (!locked) m_beamLockedSaid = false;
}

void Captain::UpdateVexonReady(int32_t readyCount, bool locked) {
    if (readyCount > 0) {
        if (!m_torpedoReadySaid && !locked) {
            // Slot 1 is shared, so one captain's ready line holds back the others for
            // cfgVexonReadyTime. m_torpedoReadySaid stays false meanwhile, and the next call tries
            // again.
            if (s_timers[1] >= cfgVexonReadyTime) {
                s_timers[1] = 0.0f;
                m_torpedoReadySaid = true;
                Speak(VOICE_VEXONREADY, false);
                m_torpedoLockedSaid = false;
            }
        } else if (locked) {
            if (!m_torpedoLockedSaid) {
                m_torpedoLockedSaid = true;
                Speak(VOICE_VEXONLOCKED, false);
            }
            return;
        }
    } else {
        m_torpedoReadySaid = false;
    }
    if (!locked) m_torpedoLockedSaid = false;
}

// Finds the handles that are new since the last call and speaks at most a line about them, apart
// from cloaked ones. Equal list sizes count as no change.
void Captain::UpdateDetectedEnemies(const std::vector<uint32_t>& seen) {
    if (seen.size() == m_detectedEnemies.size()) return;
    std::vector<uint32_t> fresh;
    // Both lists are walked in order, which relies on known objects keeping their relative order.
    // With 5, 9 known and 5, 7, 9 seen, 5 moves the start to 1, 7 is not found and is fresh, and 9
    // is found from there. A miss leaves the start where it was.
    size_t at = 0;
    for (uint32_t h : seen) {
        size_t j = at;
        while (j < m_detectedEnemies.size() && m_detectedEnemies[j] != h) ++j;
        if (j < m_detectedEnemies.size())
            at = j + 1;
        else
            fresh.push_back(h);
    }
    const SensorSystem* sensors =
        m_craft ? dynamic_cast<const SensorSystem*>(m_craft->GetSystem(3)) : nullptr;
    // A craft without a sensor system, or with another type in that place, counts as not seeing
    // cloaked objects.
    const bool seesCloaked = sensors && sensors->m_seesCloaked;
    if (fresh.size() == 1) {
        const GameObject* o = HandleToLiveGameObject(fresh[0]);
        if (o && !o->GetClass().m_isAsteroid)
            Speak(o->IsFullyCloaked() && seesCloaked ? VOICE_CLOAKDETECTED : VOICE_ENEMYDETECTED, false);
    } else if (fresh.size() >= 2) {
        int32_t counts[4] = {};
        int32_t asteroids = 0;
        for (uint32_t h : fresh) {
            const GameObject* o = HandleToLiveGameObject(h);
            if (!o) continue;
            if (o->GetClass().m_isAsteroid) {
                ++asteroids;
                continue;
            }
            if (o->IsFullyCloaked() && seesCloaked) {
                // Called for each cloaked object, but slot 10 lets one line through per
                // cfgCloakDetectedTimer.
                Speak(VOICE_CLOAKDETECTED, false);
                continue;
            }
            const int32_t r = RaceIndex(o->GetClass().m_race);
            if (r >= 0) ++counts[r];
        }
        if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && counts[3] == 0) {
            // Nothing of the four races is new here. An asteroid among the new objects keeps the
            // general line from being spoken.
            if (asteroids == 0) Speak(VOICE_ENEMIESDETECTED, false);
        } else {
            // Ties go to the lower race index, because a later count must be larger to win.
            int32_t largest = 0;
            for (int32_t r = 1; r < 4; ++r)
                if (counts[r] > counts[largest]) largest = r;
            const int32_t own = m_craft ? RaceIndex(ClassRace(*m_craft)) : -1;
            static const int32_t kSpotted[4] = {VOICE_SKARNSPOTTED, VOICE_CONCORDSPOTTED, VOICE_VARRAKSPOTTED,
                                                VOICE_SORVANISPOTTED};
            // A race is named when its count is at least 2 and it is not the craft's own. Counts
            // of 1, 0, 3, 0 on a craft of race 1 give the varrak line; 1, 0, 0, 0 gives the
            // general one.
            Speak(counts[largest] == 1 || largest == own ? VOICE_ENEMIESDETECTED : kSpotted[largest], false);
        }
    }
    // Stored even when a timer swallowed the line, so these objects are not announced later.
    m_detectedEnemies = seen;
}

void Captain::AnnounceCommFailure(int32_t kind) {
    if (kind == 0) Speak(VOICE_HAILFAIL, false);
    if (kind == 1) Speak(VOICE_SCANFAIL, false);
}

// Kinds 0, 1 and 2 are hailed, scanned and boarded; another value says nothing.
void Captain::Taunt(int32_t kind) {
    static const int32_t kTaunts[3] = {VOICE_TAUNT_HAILED, VOICE_TAUNT_SCANNED, VOICE_TAUNT_BOARDED};
    if (kind >= 0 && kind < 3) Speak(kTaunts[kind], false);
}

// Goes by the race of the class, as Speak does for taunts. Index 1, concord in the order of
// kSpotted, is left out, and so is a missing craft.
bool Captain::IsTauntingRace() const {
    const int32_t r = m_craft ? RaceIndex(ClassRace(*m_craft)) : -1;
    return r == 0 || r == 2 || r == 3;
}

// --- the game's captains and pools ---

Captain* NewCaptain(Craft* craft) {
    s_captains.push_back(std::make_unique<Captain>(craft));
    return s_captains.back().get();
}

// Waiting lines and pools are emptied before the captains they point to are destroyed. A pointer
// from NewCaptain or LoadNew must not be used after this.
void ReleaseCaptains() {
    s_pending.clear();
    s_queuedAttacks = s_queuedSelects = 0;
    for (std::vector<Captain*>& pool : s_pools) pool.clear();
    s_captains.clear();
}

std::vector<Captain*>& CaptainPoolOf(int32_t team) {
    static std::vector<Captain*> none;
    if (team < 0 || team >= kTeamTableSize) {
        // A bad team number gets a shared list that is emptied on each such call, so what a caller
        // added to it does not stay.
        none.clear();
        return none;
    }
    return s_pools[team];
}

bool IsInCaptainPool(const Captain& captain, int32_t team) {
    const std::vector<Captain*>& pool = CaptainPoolOf(team);
    return std::find(pool.begin(), pool.end(), &captain) != pool.end();
}

// Prefers a captain of the same ship class, then takes the front of the pool. The captain is not
// removed from the pool here; null means the pool is empty.
Captain* ChooseFromPool(int32_t team, int32_t shipClass) {
    const std::vector<Captain*>& pool = CaptainPoolOf(team);
    // Experience decides within a group; no rule grows it, so the first wins.
    for (Captain* c : pool)
        if (c->GetShipClass() == shipClass) return c;
    return pool.empty() ? nullptr : pool.front();
}

// --- the shared timers and pending lines ---

void TickCaptainVoices(float dt) {
    for (int32_t i = 0; i < 15; ++i) s_timers[i] += dt;
    for (size_t i = 0; i < s_pending.size();) {
        s_pending[i].delay -= dt;
        if (s_pending[i].delay > 0.0f) {
            ++i;
            continue;
        }
        // Copied, because the erase below destroys the entry. i stays as it is afterwards, since
        // the next entry has moved into its place.
        const PendingVoice due = s_pending[i];
        s_pending.erase(s_pending.begin() + static_cast<std::ptrdiff_t>(i));
        if (due.event == VOICE_ATT) --s_queuedAttacks;
        if (due.event == VOICE_SELECT) --s_queuedSelects;
        // Speaking may queue more lines behind the ones still walked.
        due.captain->Speak(due.event, true);
    }
}

// The counts must go to 0 together with the list, or Speak would go on treating the removed lines
// as waiting.
void ClearPendingVoices() {
    s_pending.clear();
    s_queuedAttacks = s_queuedSelects = 0;
    ResetTimers();
}

int32_t PendingVoiceCount() { return static_cast<int32_t>(s_pending.size()); }
float VoiceTimer(int32_t slot) { return slot >= 0 && slot < kTimerSlots ? s_timers[slot] : 0.0f; }

// --- saving ---

namespace {

// Writes a fixed field of kNameChars. Copying one character less leaves the final zero of the
// cleared buffer in place, so a longer name is cut and still ends properly.
bool WriteName(FileWriter& w, const std::string& name) {
    char buffer[Captain::kNameChars] = {};
    std::strncpy(buffer, name.c_str(), Captain::kNameChars - 1);
    return FileWriteString(w, buffer, Captain::kNameChars, "captainName");
}

// Returns false so that a caller can log and leave in one statement.
bool Refuse(const char* what) {
    LERROR("Captains: %s: the saved game is refused\n", what);
    return false;
}

}  // namespace

// LoadNew reads these fields in the same order, so a change must be made in both. The length given
// for the skill levels is in bytes.
bool Captain::Save(FileWriter& w) const {
    return FileWriteInt(w, m_number, "captainNumber") && WriteName(w, m_name) &&
           FileWriteInts(w, m_skillLevels, static_cast<int32_t>(sizeof m_skillLevels), "skillLevels") &&
           FileWriteFloat(w, m_pointsSpent, "pointsSpent") &&
           FileWriteFloat(w, m_pointsAvailable, "pointsAvailable") &&
           FileWriteInt(w, m_shipClass, "shipClass");
}

// Built without a craft, so no number is drawn from a team; the caller connects it with SetCraft
// or puts it into a pool. Null means the record was refused, and the unique_ptr frees the captain
// then.
Captain* Captain::LoadNew(FileReader& r) {
    auto c = std::unique_ptr<Captain>(new Captain());
    char name[kNameChars] = {};
    if (!FileReadInt(r, c->m_number) || !FileReadString(r, name, kNameChars) ||
        !FileReadInts(r, c->m_skillLevels, static_cast<int32_t>(sizeof c->m_skillLevels)) ||
        !FileReadFloat(r, c->m_pointsSpent) || !FileReadFloat(r, c->m_pointsAvailable) ||
        !FileReadInt(r, c->m_shipClass)) {
        Refuse("a captain record can't be read");
        return nullptr;
    }
    // The stored field may lack a terminating zero, which the assignment below relies on.
    name[kNameChars - 1] = 0;
    c->m_name = name;
    // Points that are not finite would carry on through the arithmetic of GetSkillShortfall and
    // BuySkill.
    if (c->m_number < 0 || !std::isfinite(c->m_pointsSpent) || !std::isfinite(c->m_pointsAvailable)) {
        Refuse("a captain's number or points can't be right");
        return nullptr;
    }
    // A negative level would index skillVectors before its start; one that is too high is caught
    // by the clamp in GetSkillShortfall.
    for (int32_t level : c->m_skillLevels)
        if (level < 0) {
            Refuse("a captain's skill level is negative");
            return nullptr;
        }
    c->m_selectTimer = cfgSelectTimer;
    s_captains.push_back(std::move(c));
    return s_captains.back().get();
}

bool SaveCaptains(FileWriter& w) {
    // Gathered first, so the count written ahead is exactly the number of records that follow.
    // Dead crafts are left out.
    std::vector<const Craft*> crafts;
    for (const Craft* c : Craft::GetCraftList())
        if (c->GetCaptain() && !c->IsDead()) crafts.push_back(c);
    if (!FileWriteInt(w, static_cast<int32_t>(crafts.size()), "captainCrafts")) return false;
    for (const Craft* c : crafts)
        if (!FileWriteInt(w, static_cast<int32_t>(c->GetHandle()), "craftHandle") ||
            !c->GetCaptain()->Save(w))
            return false;
    if (!FileWriteInt(w, kTeamTableSize, "captainTeams")) return false;
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        // Without teams empty lists and a set flag are written, so the layout stays the same and
        // LoadCaptains can read on.
        const Team* team = TeamsExist() ? GetTeam(t) : nullptr;
        const std::vector<int32_t> none;
        if (!FileWriteIntVector(w, team ? team->captainPool : none, "freeCaptainNumbers") ||
            !FileWriteIntVector(w, team ? team->assignedCaptains : none, "usedCaptainNumbers") ||
            !FileWriteBool(w, team ? team->IsNamedCaptainAvailable() : true, "namedCaptainAvailable") ||
            !FileWriteInt(w, static_cast<int32_t>(s_pools[t].size()), "pooledCaptains"))
            return false;
        for (const Captain* c : s_pools[t])
            if (!c->Save(w)) return false;
    }
    return true;
}

// Needs the crafts to be loaded already, since the records are tied to them by handle. A false can
// come after some captains have been replaced, so the game must not go on from it.
bool LoadCaptains(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // A record takes more than one byte, so a count above the bytes left can't be right; the test
    // stops a damaged count before the loop starts.
    if (count < 0 || count > r.Remaining()) return Refuse("the count of captained crafts can't fit the file");
    // The crafts the load built took captains of their own: the saved ones
    // replace them, and a craft saved without one has none.
    for (Craft* c : Craft::GetCraftList())
        if (Captain* own = c->GetCaptain()) {
            // Reset goes before ForgetCaptain so that waiting lines of the old captain can't speak
            // for the craft any more.
            own->Reset();
            c->ForgetCaptain();
        }
    for (int32_t i = 0; i < count; ++i) {
        int32_t handle = 0;
        if (!FileReadInt(r, handle)) return false;
        Captain* c = Captain::LoadNew(r);
        if (!c) return false;
        Entity* e = GetEntityPointerManager().Lookup(static_cast<uint32_t>(handle));
        // The kind flag is tested before the static_cast, because a damaged handle may lead to an
        // entity that is no craft.
        Craft* craft = e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
        if (!craft) return Refuse("a captain's craft is not in the saved game");
        c->SetCraft(craft);
        craft->AdoptCaptain(c);
    }
    int32_t teams = 0;
    if (!FileReadInt(r, teams) || teams != kTeamTableSize) return Refuse("the team count is not 9");
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        // Read even when the team does not exist, so the reader stands at the right place for the
        // next one.
        std::vector<int32_t> freeNumbers, used;
        bool named = true;
        int32_t pooled = 0;
        if (!FileReadIntList(r, freeNumbers) || !FileReadIntList(r, used) || !FileReadBool(r, named) ||
            !FileReadInt(r, pooled))
            return false;
        if (pooled < 0 || pooled > r.Remaining()) return Refuse("a team's pool can't fit the file");
        // Empties the pool's pointers; the captains they led to still belong to s_captains.
        s_pools[t].clear();
        for (int32_t i = 0; i < pooled; ++i) {
            Captain* c = Captain::LoadNew(r);
            if (!c) return false;
            s_pools[t].push_back(c);
        }
        if (Team* team = TeamsExist() ? GetTeam(t) : nullptr) {
            team->captainPool = std::move(freeNumbers);
            team->assignedCaptains = std::move(used);
            team->SetNamedCaptainAvailable(named);
        }
    }
    return true;
}
