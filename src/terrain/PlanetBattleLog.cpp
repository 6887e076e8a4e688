/*
 * Turns combat reports into engagements, each kept in one log. RecordBattleEngagement picks the
 * log from the victim through FindBattleLog, then calls RecordCombatant for victim and attacker,
 * which closes, opens and fills engagements by game time. The logs share two pieces of state: the
 * list of live logs, kept up by constructor and destructor, and a map of the engagement each craft
 * was last entered in, which spares repeated work. Save and Load carry a log through a file, and
 * ReleaseBattleLogs takes down logs, list and map together.
 */
#include "terrain/PlanetBattleLog.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "terrain/DebriefingData.h"
#include "terrain/Planet.h"

namespace {

// The list sits behind a pointer so that ReleaseBattleLogs can delete it and the next constructor
// can make a new one. Callers must expect null.
std::vector<PlanetBattleLog*>*& LogList() {
    static std::vector<PlanetBattleLog*>* s_list = nullptr;
    return s_list;
}

// The log and engagement each craft was last recorded in.
std::map<EntityHandle, std::pair<const PlanetBattleLog*, int32_t>>& LastRecorded() {
    static std::map<EntityHandle, std::pair<const PlanetBattleLog*, int32_t>> s_last;
    return s_last;
}

template <typename T>
void AddOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool ReadCount(FileReader& r, int32_t& count, const char* what) {
    if (!FileReadInt(r, count)) return false;
    // An item takes at least 4 bytes, so a count above a quarter of what remains cannot be real:
    // with 40 bytes left, 10 passes and 11 is refused. A damaged count is thus stopped before it
    // drives a long loop.
    if (count < 0 || int64_t(count) > r.Remaining() / 4) {
        LERROR("PlanetBattleLog::Load(): %d %s don't fit in the file\n", count, what);
        return false;
    }
    return true;
}

}  // namespace

PlanetBattleLog::PlanetBattleLog(const std::string& name) : m_name(name) {
    if (!LogList()) LogList() = new std::vector<PlanetBattleLog*>;
    LogList()->push_back(this);
}

PlanetBattleLog::~PlanetBattleLog() {
    if (m_holder) *m_holder = nullptr;
    if (std::vector<PlanetBattleLog*>* list = LogList())
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
    // The map keeps bare log addresses. An entry left behind could match a later log allocated at
    // the same address, and its craft would then be skipped.
    for (auto it = LastRecorded().begin(); it != LastRecorded().end();)
        it = it->second.first == this ? LastRecorded().erase(it) : std::next(it);
}

const std::vector<PlanetBattleLog*>& PlanetBattleLog::GetList() {
    static const std::vector<PlanetBattleLog*> s_none;
    return LogList() ? *LogList() : s_none;
}

void PlanetBattleLog::Touch() { m_lastActivity = GameClockGetTime(); }

void PlanetBattleLog::RecordCombatant(EntityHandle handle, int32_t team, int32_t group) {
    const float now = GameClockGetTime();
    // No timer closes an engagement; the next report does. With the last activity at 100, a report
    // at 400 still joins, while one at 401 closes the engagement and opens another.
    if (m_open && now - m_lastActivity > kQuietSeconds) {
        m_engagements[size_t(m_current)].end = CurrentEpochMark();
        m_open = false;
    }
    if (!m_open) {
        // The index starts at -1, so the first engagement gets 0. The increment and the push_back
        // belong together, as m_current must point at the new entry.
        ++m_current;
        BattleEngagement e;
        e.start = CurrentEpochMark();
        m_engagements.push_back(e);
        m_open = true;
    }
    Entity* entity = GetEntityPointerManager().Lookup(handle);
    auto* object = dynamic_cast<GameObject*>(entity);
    // A handle that finds no craft is not listed, though it may have opened the engagement above
    // and still refreshes the activity time below.
    if (object && object->IsCraft()) {
        auto& last = LastRecorded()[handle];
        // A craft enters an engagement once, and its further reports skip this block. A craft new
        // to the map gets a null log here, which never equals this one.
        if (last.first != this || last.second != m_current) {
            BattleEngagement& e = m_engagements[size_t(m_current)];
            e.participants.insert(handle);
            // A team outside 0..8 leaves the craft a participant but adds no team or group, which
            // keeps the indexing of the groups array in range.
            if (team >= 0 && team < BattleEngagement::kTeams) {
                AddOnce(e.teams, team);
                if (group > 0) AddOnce(e.groups[team], group);
            }
            for (int32_t j : e.teams)
                for (int32_t k : e.teams)
                    if (TeamsExist() && GetTeam(j) && GetTeam(k))
                        e.relations[j][k] = GetTeam(j)->GetRelation(k);
            last = {this, m_current};
        }
    }
    m_lastActivity = now;
}

// Each write stands before "&& ok", so a failed one does not skip the rest. Load reads the fields
// in this same order.
bool PlanetBattleLog::Save(FileWriter& w) const {
    bool ok = FileWriteFloat(w, m_lastActivity, "undef_float");
    ok = FileWriteBool(w, m_open, "undef_bool") && ok;
    ok = FileWriteInt(w, m_current, "undef_int") && ok;
    ok = FileWriteStdString(w, m_name, "undef_stdstring") && ok;
    ok = FileWriteInt(w, int32_t(m_engagements.size()), "undef_int") && ok;
    for (const BattleEngagement& e : m_engagements) {
        ok = FileWriteFloats(w, &e.start, 4, "Undef_EpochMark") && ok;
        ok = FileWriteFloats(w, &e.end, 4, "Undef_EpochMark") && ok;
        ok = FileWriteInt(w, int32_t(e.teams.size()), "undef_int") && ok;
        for (int32_t t : e.teams) ok = FileWriteInt(w, t, "undef_int") && ok;
        ok = FileWriteInt(w, int32_t(e.participants.size()), "undef_int") && ok;
        for (EntityHandle h : e.participants) ok = FileWriteInt(w, int32_t(h), "undef_int") && ok;
        for (const std::vector<int32_t>& groups : e.groups) {
            ok = FileWriteInt(w, int32_t(groups.size()), "undef_int") && ok;
            for (int32_t g : groups) ok = FileWriteInt(w, g, "undef_int") && ok;
        }
        for (const auto& row : e.relations)
            for (int32_t v : row) ok = FileWriteInt(w, v, "undef_int") && ok;
    }
    return ok;
}

bool PlanetBattleLog::Load(FileReader& r) {
    if (r.GetVersion() < 2117) return true;
    // The values go into locals first, so a short or refused file leaves the members as they were.
    float last = 0.0f;
    bool open = false;
    int32_t current = -1, count = 0;
    std::string name;
    if (!FileReadFloat(r, last) || !FileReadBool(r, open) || !FileReadInt(r, current) ||
        !FileReadStdString(r, name) || !ReadCount(r, count, "engagements"))
        return false;
    std::vector<BattleEngagement> loaded;
    for (int32_t i = 0; i < count; ++i) {
        BattleEngagement e;
        int32_t n = 0;
        if (!FileReadFloats(r, &e.start, 4) || !FileReadFloats(r, &e.end, 4) || !ReadCount(r, n, "teams"))
            return false;
        for (int32_t k = 0; k < n; ++k) {
            int32_t t = 0;
            if (!FileReadInt(r, t)) return false;
            e.teams.push_back(t);
        }
        if (!ReadCount(r, n, "participants")) return false;
        for (int32_t k = 0; k < n; ++k) {
            int32_t h = 0;
            if (!FileReadInt(r, h)) return false;
            e.participants.insert(EntityHandle(h));
        }
        for (std::vector<int32_t>& groups : e.groups) {
            if (!ReadCount(r, n, "groups")) return false;
            for (int32_t k = 0; k < n; ++k) {
                int32_t g = 0;
                if (!FileReadInt(r, g)) return false;
                groups.push_back(g);
            }
        }
        for (auto& row : e.relations)
            for (int32_t& v : row)
                if (!FileReadInt(r, v)) return false;
        loaded.push_back(std::move(e));
    }
    // The open engagement must be one of them.
    const int32_t total = int32_t(m_engagements.size() + loaded.size());
    // RecordCombatant indexes the engagements with m_current while the log is open, so a bad index
    // must not get in. With 3 in total, -1 to 2 pass, and -1 only for a closed log.
    if (current < -1 || current >= total || (open && current < 0)) {
        LERROR("PlanetBattleLog::Load(): engagement %d of %d refused\n", current, total);
        return false;
    }
    m_lastActivity = last;
    m_open = open;
    m_current = current;
    m_name = name;
    for (BattleEngagement& e : loaded) m_engagements.push_back(std::move(e));
    return true;
}

PlanetBattleLog* FindBattleLog(const GameObject& object) {
    // Call site: the localised name of the current mission (missions).
    if (!LogList() || LogList()->empty()) new PlanetBattleLog("");
    // The constructor has put a new log on the list by now, so the list is neither null nor empty.
    const std::vector<PlanetBattleLog*>& list = *LogList();
    if (list.size() == 1) return list.front();
    Planet* nearest = Planet::FindNearest(object, -1, 3.4e38f, nullptr);
    return nearest ? nearest->GetBattleLog() : nullptr;
}

void ReleaseBattleLogs() {
    // Each delete shortens the list through the log's destructor, which is what ends the loop. The
    // list itself goes after the logs because that destructor still uses it.
    std::vector<PlanetBattleLog*>* list = LogList();
    if (!list) return;
    while (!list->empty()) delete list->back();
    delete list;
    LogList() = nullptr;
    LastRecorded().clear();
}

void RecordBattleEngagement(uint32_t victim, int32_t victimTeam, int32_t victimGroup, uint32_t attacker,
                            int32_t attackerTeam, int32_t attackerGroup) {
    auto* object = dynamic_cast<GameObject*>(GetEntityPointerManager().Lookup(victim));
    // Only the victim has to resolve, since it selects the log. The attacker goes into the same
    // log, whichever planet it is near itself.
    if (!object) return;
    PlanetBattleLog* log = FindBattleLog(*object);
    if (!log) return;
    log->RecordCombatant(victim, victimTeam, victimGroup);
    log->RecordCombatant(attacker, attackerTeam, attackerGroup);
}
