/*
 * Collects match statistics per team and per craft for a debriefing. Initialise makes team records
 * from the game setup, then lets the map's own slots replace some of them; additions for a team
 * without a record are dropped. Each craft handle maps to a list of ownership periods with the
 * current one last, which events find through FindCraftRecord and close or amend. SampleTimeline
 * stores a value from each team's craft count at intervals and thins the history when the slots
 * run out. CreateDebriefingData and DestroyDebriefingData manage the global instance.
 */
#include "terrain/DebriefingData.h"

#include <string>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"
#include "terrain/Planet.h"
#include "terrain/PlanetBattleLog.h"

DebriefingData* g_debriefingData = nullptr;
float g_timelineCountdown = 0.0f;
bool g_debriefingBuildingFlags = false;

namespace {

LogSource& KaldorLog() {
    static LogSource s_log("LOG_KALDOR");
    return s_log;
}

// The object's flags of a craft that ends another's period by its own doing.
constexpr uint32_t kEndByCraftFlags = 0x4u | 0x2000u;

int32_t LiveCraftCount(int32_t team) { return Craft::CountCraftsOfTeam(team); }

// A craft's own name; a planet's (and any other object's) label.
const char* NameOf(const GameObject& object) {
    const char* name = object.IsCraft() && !object.IsPlanet()
                           ? static_cast<const Craft&>(object).GetCraftName()
                           : object.GetName();
    return name ? name : "";
}

const char* RaceDisplayName(const Race* race) {
    if (!race) return "";
    return race->displayKey[0] ? LocalizedText(race->displayKey) : race->name;
}

}  // namespace

float CurrentEpochMark() {
    // Call site: the map's own starting calendar value, when a loaded map
    // gives one (game rules keep the calendar).
    return cfgINITIAL_EPOCHMARK + GameClockGetTime() * cfgEPOCHMARK_PER_SECOND;
}

DebriefingData::~DebriefingData() { Release(); }

void DebriefingData::Initialise(GameSetup* setup) {
    // SampleTimeline doubles this interval as a match goes on, so each start has to set it back.
    m_sampleInterval = cfgTIMELINE_FREQ;
    m_craftRecords.clear();
    LLOG(LOG_SYSTEM, LOG_LOG, "Debriefing Data Initialisation\n");
    // SampleTimeline increments before it writes, so -1 puts the first sample in slot 0.
    m_sampleIndex = -1;
    for (TeamDebriefing*& t : m_teams) {
        delete t;
        t = nullptr;
    }
    if (!setup) return;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        if (!setup->IsSlotOccupied(slot) || !setup->IsPrimarySlotOfGroup(slot)) continue;
        const int32_t team = setup->GetSlotTeam(slot);
        if (team < 0 || team >= kTeams) continue;
        TeamDebriefing& t = MakeTeamRecord(team);
        t.m_color = setup->GetSlotColor(slot);
        t.m_playerName = setup->GetSlotPlayerName(slot).c_str();
        const Race* race = RaceLoader::FindRaceByNumber(setup->GetSlotRace(slot));
        t.m_raceDisplayName = RaceDisplayName(race);
        t.m_raceName = race ? race->name : "";
        t.m_human = setup->GetSlotType(slot) == 1;
        // The player's id in a network game is its node's.
        t.m_onlineId = t.m_human ? setup->GetSlotNodeId(slot) : 0;
    }
    const MPMapDescriptor* map = setup->GetMapDescriptor();
    if (!map) return;
    for (int32_t j = 0; j < kTeams; ++j) {
        const MapStartSlot* slot = map->GetSlot(j);
        if (!slot || slot->m_type.IsEmpty() || slot->m_type.EqualsNoCase("empty") ||
            slot->m_type.EqualsNoCase("player"))
            continue;
        // The map's slot overrides the setup: a fresh record drops what the loop above wrote for
        // this team, including the human mark and online id.
        delete m_teams[j];
        m_teams[j] = nullptr;
        TeamDebriefing& t = MakeTeamRecord(j);
        t.m_color = TeamColorIndexFromName(slot->m_color.c_str());
        t.m_playerName = LocalizedText(slot->m_teamName.c_str());
        const Race* race = RaceLoader::FindRaceByName(slot->m_lockedRace.c_str());
        t.m_raceDisplayName = race ? RaceDisplayName(race) : slot->m_lockedRace.c_str();
        t.m_raceName = race ? race->name : "";
    }
}

void DebriefingData::Release() {
    for (TeamDebriefing*& t : m_teams) {
        delete t;
        t = nullptr;
    }
    m_craftRecords.clear();
    ReleaseBattleLogs();
}

TeamDebriefing* DebriefingData::GetTeamRecord(int32_t team) {
    return team >= 0 && team < kTeams ? m_teams[team] : nullptr;
}

const TeamDebriefing* DebriefingData::GetTeamRecord(int32_t team) const {
    return team >= 0 && team < kTeams ? m_teams[team] : nullptr;
}

// The team must already lie in 0 to kTeams - 1, because nothing is checked here; both calls in
// Initialise come after such a limit.
TeamDebriefing& DebriefingData::MakeTeamRecord(int32_t team) {
    if (!m_teams[team]) m_teams[team] = new TeamDebriefing;
    return *m_teams[team];
}

const std::vector<CraftData>* DebriefingData::GetCraftRecords(EntityHandle handle) const {
    auto it = m_craftRecords.find(handle);
    return it == m_craftRecords.end() ? nullptr : &it->second;
}

// Finds the period that a calendar mark falls in by walking back from the newest to the first one
// that had started. With starts at 10, 20 and 30, a mark of 25 gives the one from 20 and a mark of
// 5 gives null; a lone record is returned whatever the mark. The pointer goes into the vector, so
// it must not be used after another period is appended for the same handle.
CraftData* DebriefingData::FindCraftRecord(EntityHandle handle, float epochMark) {
    auto it = m_craftRecords.find(handle);
    if (it == m_craftRecords.end() || it->second.empty()) return nullptr;
    std::vector<CraftData>& list = it->second;
    if (list.size() == 1 || epochMark == CurrentEpochMark()) return &list.back();
    for (auto r = list.rbegin(); r != list.rend(); ++r)
        if (r->m_startTime <= epochMark) return &*r;
    return nullptr;
}

void DebriefingData::AddPlayerStat(int32_t column, int32_t team, float value) {
    TeamDebriefing* t = GetTeamRecord(team);
    if (!t || column < 0 || column >= TeamDebriefing::kColumns) return;
    // These two columns keep a peak and the others a sum: 5 followed by 3 leaves 5 here, but 8 in
    // a summed column.
    if (column == kColumnMostPlanets || column == kColumnMostShips) {
        if (value > t->m_stats[column]) t->m_stats[column] = value;
    } else {
        t->m_stats[column] += value;
    }
}

void DebriefingData::AddRecord(const GameObject& craft) {
    // A craft turned away here gets no period, so later events for it find no record and change
    // nothing.
    if (craft.IsPlanet() || g_debriefingBuildingFlags || !GetTeamRecord(craft.GetTeam())) return;
    CraftData record;
    record.m_handle = craft.GetHandle();
    record.m_class = &craft.GetClass();
    record.m_name = NameOf(craft);
    record.m_team = craft.GetTeam();
    record.m_startTime = CurrentEpochMark();
    LLOG(KaldorLog(), LOG_SPEW, "Created ship class = %s, id = %d\n", craft.GetOdfName(),
         int(craft.GetHandle()));
    m_craftRecords[record.m_handle].push_back(std::move(record));
}

void DebriefingData::OnCraftCreated(const GameObject& craft) { AddRecord(craft); }

void DebriefingData::AddScriptedCraft(const GameObject& object) {
    if (object.IsDead()) return;
    AddRecord(object);
}

void DebriefingData::RemoveCraftRecords(const GameObject& object) {
    m_craftRecords.erase(object.GetHandle());
}

void DebriefingData::EndCurrent(const GameObject& craft, EntityHandle cause, bool byCraft, int32_t kind) {
    CraftData* r = FindCraftRecord(craft.GetHandle(), CurrentEpochMark());
    if (!r) return;
    r->m_endCause = cause;
    r->m_endByCraft = byCraft;
    r->m_endTime = CurrentEpochMark();
    r->m_endKind = kind;
}

void DebriefingData::RecordCraftKilled(const GameObject& craft, EntityHandle destroyer) {
    Entity* killer = destroyer ? GetEntityPointerManager().Lookup(destroyer) : nullptr;
    // Both bits must be set: the mask is 0x2004, so 0x2000 alone does not count. A destroyer that
    // is 0 or no longer resolves gives false, though its handle is still stored as the cause.
    const bool byCraft = killer && (killer->m_kindFlags & kEndByCraftFlags) == kEndByCraftFlags;
    EndCurrent(craft, destroyer, byCraft, CraftData::kDestroyed);
    if (Planet* nearest = Planet::FindNearest(craft, -1, 3.4e38f, nullptr)) nearest->GetBattleLog()->Touch();
}

void DebriefingData::RecordCraftEvent(const GameObject& craft, int32_t kind) {
    EndCurrent(craft, 0, false, kind);
}

void DebriefingData::SetCraftOrigin(const GameObject& craft, int32_t origin) {
    if (CraftData* r = FindCraftRecord(craft.GetHandle(), CurrentEpochMark())) r->m_origin = origin;
}

void DebriefingData::RecordCraftGroup(EntityHandle craft, int32_t group) {
    CraftData* r = FindCraftRecord(craft, CurrentEpochMark());
    // A repeat of the last group adds nothing, but a return to an earlier one does: 1, 1, 2, 1 is
    // stored as 1, 2, 1.
    if (!r || (!r->m_groups.empty() && r->m_groups.back().group == group)) return;
    r->m_groups.push_back({group, CurrentEpochMark()});
}

void DebriefingData::SetCraftName(EntityHandle craft, const char* name) {
    if (CraftData* r = FindCraftRecord(craft, CurrentEpochMark())) r->m_name = name ? name : "";
}

void DebriefingData::ChangeShipTeam(const GameObject& craft, int32_t team, bool assimilated) {
    if (craft.IsPlanet()) {
        RecordPlanetCapture(NameOf(craft), craft.GetTeam(), CurrentEpochMark());
        return;
    }
    if (!GetTeamRecord(team)) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "DebriefingData::ChangeShipTeam -- trying to change ship %s to a team that doesn't exist - %d\n",
             NameOf(craft), int(team));
        return;
    }
    // A change of owner closes the current period and opens another, so the list under one handle
    // reads as the craft's chain of owners.
    CraftData* current = FindCraftRecord(craft.GetHandle(), CurrentEpochMark());
    if (!current) return;
    current->m_endCause = 0;
    current->m_endByCraft = false;
    current->m_endTime = CurrentEpochMark();
    current->m_endKind = assimilated ? CraftData::kAssimilatedAway : CraftData::kCapturedAway;
    // The new period is filled in completely before push_back, since growing the vector can move
    // its elements and leave current dangling.
    CraftData next;
    next.m_handle = current->m_handle;
    next.m_class = current->m_class;
    next.m_name = current->m_name;
    next.m_team = team;
    next.m_startTime = CurrentEpochMark();
    next.m_origin = assimilated ? CraftData::kAssimilated : CraftData::kCaptured;
    m_craftRecords[next.m_handle].push_back(std::move(next));
    AddPlayerStat(kColumnMostShips, team, float(LiveCraftCount(team)));
}

void DebriefingData::RecordPlanetCapture(const char* planetName, int32_t team, float epochMark) {
    TeamDebriefing* t = GetTeamRecord(team);
    if (!t) return;
    t->m_planetCaptures.push_back({planetName ? planetName : "", team, epochMark});
    t->m_stats[kColumnPlanetsCaptured] += 1.0f;
    AddPlayerStat(kColumnMostPlanets, team, float(Planet::CountOwnedByTeam(team)));
}

void DebriefingData::MarkTeamQuit(int32_t team) {
    if (TeamDebriefing* t = GetTeamRecord(team)) t->m_quit = true;
}

void DebriefingData::MarkTeamDropped(int32_t team) {
    if (TeamDebriefing* t = GetTeamRecord(team)) t->m_dropped = true;
}

void DebriefingData::SetTeamTakenOver(int32_t team, const char* name) {
    if (TeamDebriefing* t = GetTeamRecord(team)) {
        t->m_takenOver = true;
        // Kept apart from m_playerName, so the earlier player's name remains.
        t->m_displayName = name ? name : "";
    }
}

void DebriefingData::MarkTeamWinner(int32_t team) {
    if (TeamDebriefing* t = GetTeamRecord(team)) t->m_winner = true;
}

void DebriefingData::SampleTimeline(float seconds) {
    g_timelineCountdown -= seconds;
    if (g_timelineCountdown > 0.0f) return;
    // The countdown restarts from the full interval and overshoot is not carried over: with an
    // interval of 10 and 2 left, a step of 5 takes a sample and sets 10, not 7.
    g_timelineCountdown = m_sampleInterval;
    // When the slots run out, the history is thinned to half and the interval doubled, so old and
    // new samples stay evenly spaced. If there were 8 slots, reaching index 8 would trigger this
    // and writing would resume at 4.
    if (++m_sampleIndex >= TeamDebriefing::kSamples) {
        CompressTimeline();
        m_sampleIndex = TeamDebriefing::kSamples / 2;
        m_sampleInterval *= 2.0f;
    }
    const float now = CurrentEpochMark();
    // The slot is zeroed first because the loop below adds to it, and the teams share one time
    // mark.
    for (TeamDebriefing* t : m_teams)
        if (t) t->m_timeline[m_sampleIndex] = {0, now};
    for (const Craft* c : Craft::GetCraftList()) {
        const int32_t team = c->GetTeam();
        if (team < 1 || team > 8 || !m_teams[team]) continue;
        // Each craft adds 100, so three craft give their team 300. Teams 1 to 8 are counted; team
        // 0 keeps the zero set above.
        m_teams[team]->m_timeline[m_sampleIndex].value += 100;
    }
}

void DebriefingData::CompressTimeline() {
    for (TeamDebriefing* t : m_teams) {
        if (!t) continue;
        // Even samples move to half their index: 2 to 1, 4 to 2, 6 to 3, while sample 0 is already
        // in place. Going upward matters, since each source has to be read before a later move
        // writes over it.
        for (int32_t j = 2; j <= TeamDebriefing::kSamples - 2; j += 2) {
            t->m_timeline[j / 2] = t->m_timeline[j];
            t->m_timeline[j] = {};
        }
    }
}

std::string DebriefingData::DescribeCraftRecords() const {
    const size_t n = m_craftRecords.size();
    return "Num CraftData = " + std::to_string(n) + "\nTotal CraftData size = " + std::to_string(n * 68);
}

void CreateDebriefingData(GameSetup* setup) {
    // An earlier instance goes first, so a second call neither leaks it nor mixes two matches. The
    // zero countdown below lets the first SampleTimeline call take a sample at once.
    DestroyDebriefingData();
    g_debriefingData = new DebriefingData;
    g_debriefingData->Initialise(setup);
    g_timelineCountdown = 0.0f;
}

void DestroyDebriefingData() {
    if (!g_debriefingData) return;
    g_debriefingData->Release();
    delete g_debriefingData;
    g_debriefingData = nullptr;
}
