/*
 * Holds one team's slot of the computer side: its switches, its special weapon timing and a grid
 * of the times at which map areas last called for help. The strategic AI is reached through the
 * function pointers in GetStrategicAIServices(), each tested before use, so a slot also works with
 * none installed. Init prepares the slot but leaves it disabled until SetAIP or a loaded record
 * turns it on. Save and Load must agree field for field, and the profile of the strategic AI
 * follows the slot's own data in the record.
 */
#include "tactical/AITeam.h"

#include <cmath>

#include "core/LLog.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/ShipSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "tactical/AI.h"

namespace {

const StrategicAIServices& S() { return GetStrategicAIServices(); }

// Truncation toward zero that cannot overflow: false for values no grid
// holds (and for NaN).
bool Trunc(double v, int64_t& out) {
    // The test is negated because every comparison with NaN is false; written as >= 1e15 it would
    // let NaN through to the cast. The limit lies well inside int64_t, so the cast is always
    // defined.
    if (!(std::fabs(v) < 1e15)) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// A difficulty outside 0 to 2 keeps the value passed in, so the caller's present modifier
// survives.
float ModifierByDifficulty(int32_t difficulty, float unchanged) {
    switch (difficulty) {
        case 0:
            return DEFAULT_SPECIAL_WEAPON_FIRE_MODIFIER;
        case 1:
            return EASY_SPECIAL_WEAPON_FIRE_MODIFIER;
        case 2:
            return HARD_SPECIAL_WEAPON_FIRE_MODIFIER;
        default:
            return unchanged;
    }
}

// Sessions that are not local go by the slot type instead of a difficulty; a missing or inactive
// team gets the default modifier.
float ModifierByLevel(int32_t team) {
    const Team* t = GetTeam(team);
    if (!t || !t->isActive) return DEFAULT_SPECIAL_WEAPON_FIRE_MODIFIER;
    if (t->slotType == 3) return EASY_SPECIAL_WEAPON_FIRE_MODIFIER;
    if (t->slotType == 5 || t->slotType == 6) return HARD_SPECIAL_WEAPON_FIRE_MODIFIER;
    return DEFAULT_SPECIAL_WEAPON_FIRE_MODIFIER;
}

}  // namespace

StrategicAIServices& GetStrategicAIServices() {
    static StrategicAIServices s;
    return s;
}

// ---- the distress grid ----

void DistressGrid::Create(float minX, float minZ, float maxX, float maxZ, float cellSize) {
    m_size = static_cast<int32_t>(cellSize);
    if (m_size <= 0) m_size = 1;
    m_top = maxZ;
    m_left = minX;
    int64_t rows = 0, columns = 0;
    // Partial cells count as whole ones: a span of 1000 with cells of 300 gives ceil(3.33) = 4. An
    // empty or inverted box, or a cell size of 0, ends as a 0 x 0 grid, on which CellOf finds no
    // cell for any point.
    if (!Trunc(std::ceil((double(maxZ) - double(minZ)) / double(cellSize)), rows) ||
        !Trunc(std::ceil((double(maxX) - double(minX)) / double(cellSize)), columns) || rows <= 0 ||
        columns <= 0 || rows * columns > kMaxCells) {
        rows = columns = 0;
    }
    m_rows = static_cast<int32_t>(rows);
    m_columns = static_cast<int32_t>(columns);
    // Unwritten cells hold kNever rather than 0, so that a call at game
    // time 0 is remembered too.
    m_cells.assign(size_t(m_rows) * size_t(m_columns), kNever);
}

bool DistressGrid::Restore(int32_t size, int32_t rows, int32_t columns, float top, float left,
                           std::vector<float> cells) {
    // Everything is checked before the first assignment, so a refused call leaves the present grid
    // as it was. A 0 x 0 grid with no cells is accepted, since Create can produce one.
    if (size <= 0 || rows < 0 || columns < 0 || int64_t(rows) * columns > kMaxCells ||
        cells.size() != size_t(rows) * size_t(columns) || !std::isfinite(top) || !std::isfinite(left))
        return false;
    m_size = size;
    m_rows = rows;
    m_columns = columns;
    m_top = top;
    m_left = left;
    m_cells = std::move(cells);
    return true;
}

bool DistressGrid::CellOf(const Vector3& p, int32_t& row, int32_t& column) const {
    int64_t z = 0, x = 0, r = 0, c = 0;
    if (!Trunc(p.z, z) || !Trunc(p.x, x)) return false;
    // Rows count down from the largest z, columns up from the smallest x. With top 1000 and size
    // 300, z = 350.7 is cut to 350, and 650 / 300 gives row 2. Because Trunc cuts toward zero, a
    // point less than one cell beyond the top or left edge still falls in row or column 0.
    if (!Trunc((double(m_top) - double(z)) / double(m_size), r)) return false;
    if (!Trunc((double(x) - double(m_left)) / double(m_size), c)) return false;
    if (r < 0 || c < 0 || r >= m_rows || c >= m_columns) return false;
    row = static_cast<int32_t>(r);
    column = static_cast<int32_t>(c);
    return true;
}

float DistressGrid::GetDistressTime(const Vector3& p, float now) const {
    int32_t row = 0, column = 0;
    // Off the grid the answer is the current time, so the time elapsed since the last call comes
    // out as zero there.
    if (!CellOf(p, row, column)) return now;
    return m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

void DistressGrid::SetDistressTime(const Vector3& p, float time) {
    int32_t row = 0, column = 0;
    if (!CellOf(p, row, column)) return;
    // The call marks the 3 x 3 block around its cell, so neighbouring cells remember it too; in a
    // corner of a larger grid that is 4 cells. The column test matters as much as the row test:
    // column -1 would otherwise index the last cell of the row before.
    for (int32_t r = row - 1; r <= row + 1; ++r)
        for (int32_t c = column - 1; c <= column + 1; ++c)
            if (r >= 0 && c >= 0 && r < m_rows && c < m_columns)
                m_cells[size_t(r) * size_t(m_columns) + size_t(c)] = time;
}

// ---- the team slot ----

AI_Team::~AI_Team() {
    // Called while the slot's members still exist, so the hook can read them.
    if (S().closeTeam) S().closeTeam(*this);
}

void AI_Team::Init(int32_t team, bool aiControlled) {
    TeamID = team;
    UseWormholes = aiControlled;
    unmodifiedTimer = 5.0f;
    // A balance test sets the modifier to 0, which makes the starting timer 0 as well. Without a
    // session, or without a campaign state for the local team, the modifier keeps the value it
    // had.
    if (g_pCmdline && g_pCmdline->IsBalanceTest()) {
        weaponModifier = 0.0f;
    } else if (Transport* t = Transport::GetSessionTransport()) {
        if (t->IsLocal()) {
            // The difficulty the session carries for the local team (as craft
            // damage reads it), not the live profile, which a replay lacks.
            if (const CampaignState* state = t->GetTeamCampaignState(t->GetLocalTeam()))
                weaponModifier = ModifierByDifficulty(state->GetDifficulty(), weaponModifier);
        } else {
            weaponModifier = ModifierByLevel(team);
        }
    }
    // Must come after the modifier is chosen. With the base of 5, a modifier of 1.5 would start
    // the timer at 7.5.
    SpecialWeaponTimer = weaponModifier * unmodifiedTimer;
    AIControlled = aiControlled;
    Enabled = false;
    const Terramap& box = GetTerramap();
    m_distress.Create(box.playMinX, box.playMinZ, box.playMaxX, box.playMaxZ);
    // Comes last so that the strategic AI receives a slot whose fields and distress grid are
    // already set.
    if (S().initTeam) S().initTeam(*this);
}

void AI_Team::SetAIP(const char* name) {
    // Enabled on every call, a switch to the current profile too; the
    // profile itself holds the one name.
    Enabled = true;
    if (name && S().switchProfile) S().switchProfile(*this, name);
}

void AI_Team::ChooseAIP(const char* name) {
    // Returning here leaves Enabled untouched, unlike SetAIP. A null name goes on to SetAIP, which
    // then only enables the team.
    if (name && S().isCurrentProfile && S().isCurrentProfile(*this, name)) return;
    SetAIP(name);
}

void AI_Team::CheckSpecialWeaponUser() {
    Entity* e = GetEntityPointerManager().Lookup(specialWeaponUser.handle);
    const Craft* craft = e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<const Craft*>(e) : nullptr;
    const ShipSystem* weapons = craft && !craft->IsDying() ? craft->GetSystem(SYSTEM_WEAPONS) : nullptr;
    const bool working = weapons && !weapons->IsDisabled() && weapons->m_health > 0.0f;
    // A working user survives two checks in a row. From both flags false, the first check sets
    // seenThisTick, the second moves it into seenLastTick as well, and the third finds both set
    // and clears the user, unless a flag was reset in between. A craft that is gone, dying or
    // without working weapons is cleared at once.
    if (working && !(specialWeaponUser.seenThisTick && specialWeaponUser.seenLastTick)) {
        specialWeaponUser.seenLastTick = specialWeaponUser.seenThisTick;
        specialWeaponUser.seenThisTick = true;
        return;
    }
    specialWeaponUser.Clear();
}

void AI_Team::AddUnit(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    // The kind flag must be tested before the cast, because a handle may name an entity that is
    // not a craft.
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT) || static_cast<Craft*>(e)->IsDying()) return;
    if (S().addUnitAgent) S().addUnitAgent(*this, handle);
    // The crafts of a game being loaded were there when it was saved: the
    // loaded flags say whether a recompute was due.
    if (IsLoadingWorld()) return;
    if (AI* ai = GetGlobalAI()) ai->ForceRecomputeAllTeams();
}

bool AI_Team::Save(FileWriter& w) {
    // Each write stands before "&& ok", so later fields are still written after a failure and the
    // result reports any failure. The order is the file format; Load reads the same sequence.
    bool ok = FileWriteSection(w, "[AI_Team]");
    ok = FileWriteInt(w, TeamID, "TeamID") && ok;
    ok = FileWriteBool(w, AIControlled, "AIControlled") && ok;
    ok = FileWriteBool(w, Enabled, "Enabled") && ok;
    ok = FileWriteBool(w, UseWormholes, "UseWormholes") && ok;
    ok = FileWriteBool(w, FriendTransport, "FriendTransport") && ok;
    ok = FileWriteBool(w, EnemyTransport, "EnemyTransport") && ok;
    ok = FileWriteBool(w, MultipleFire, "MultipleFire") && ok;
    ok = FileWriteFloat(w, m_distressCallDistance, "m_distressCallDistance") && ok;
    ok = FileWriteFloat(w, weaponModifier, "weaponModifier") && ok;
    ok = FileWriteFloat(w, unmodifiedTimer, "unmodifiedTimer") && ok;
    ok = FileWriteFloat(w, SpecialWeaponTimer, "SpecialWeaponTimer") && ok;
    // The distress times decide whether the next call orders anyone: a
    // loaded game must go on as the saved one would.
    const std::vector<float>& cells = m_distress.GetCells();
    ok = FileWriteInt(w, m_distress.GetCellSize(), "distressCellSize") && ok;
    ok = FileWriteInt(w, m_distress.GetRows(), "distressRows") && ok;
    ok = FileWriteInt(w, m_distress.GetColumns(), "distressColumns") && ok;
    ok = FileWriteFloat(w, m_distress.GetTop(), "distressTop") && ok;
    ok = FileWriteFloat(w, m_distress.GetLeft(), "distressLeft") && ok;
    ok = FileWriteInt(w, static_cast<int32_t>(cells.size()), "distressCells") && ok;
    // The size is given in bytes, 4 per float. An empty grid writes no distressTimes entry, and
    // Load skips the read when the count is 0.
    if (!cells.empty())
        ok = FileWriteFloats(w, cells.data(), static_cast<int32_t>(cells.size() * 4), "distressTimes") && ok;
    if (S().saveProfile) ok = S().saveProfile(*this, w) && ok;
    return ok;
}

bool AI_Team::Load(FileReader& r) {
    // Values go into locals first and reach the members only after the checks below, so a record
    // refused by them does not leave the slot half overwritten.
    bool ok = FileReadSection(r, "[AI_Team]");
    int32_t team = 0;
    bool flags[6] = {};
    float distance = 0.0f, modifier = 0.0f, timer = 0.0f, special = 0.0f;
    ok = ok && FileReadInt(r, team);
    // Same order as in Save: AIControlled, Enabled, UseWormholes, FriendTransport, EnemyTransport,
    // MultipleFire.
    for (bool& f : flags) ok = ok && FileReadBool(r, f);
    ok = ok && FileReadFloat(r, distance) && FileReadFloat(r, modifier) && FileReadFloat(r, timer) &&
         FileReadFloat(r, special);
    if (ok && !(std::isfinite(distance) && std::isfinite(modifier) && std::isfinite(timer) &&
                std::isfinite(special))) {
        LWARN("AI_Team::Load(): a value that is not finite; refused\n");
        ok = false;
    }
    if (ok && team != TeamID) {
        LWARN("AI_Team::Load(): record of team %d in the place of team %d; refused\n", int(team),
              int(TeamID));
        ok = false;
    }
    // Saves up to this version carry extra fields here. They are read and dropped so that the
    // reader stands at the right place for what follows; the 12 is a byte count for three ints.
    if (ok && r.GetVersion() <= kOldSpecialWeaponUserVersion) {
        float f = 0.0f;
        int32_t ints[3] = {};
        bool b = false;
        Vector3 v;
        ok = FileReadFloat(r, f) && FileReadInts(r, ints, 12) && FileReadBool(r, b) && FileReadVector(r, v) &&
             FileReadBool(r, b) && FileReadBool(r, b);
    }
    std::vector<float> cells;
    int32_t gridSize = 0, rows = 0, columns = 0;
    float top = 0.0f, left = 0.0f;
    // Older saves have no distress block; the slot then keeps the grid it already has.
    if (ok && r.GetVersion() >= kSaveFirstLockstepState) {
        int32_t count = 0;
        ok = FileReadInt(r, gridSize) && FileReadInt(r, rows) && FileReadInt(r, columns) &&
             FileReadFloat(r, top) && FileReadFloat(r, left) && FileReadInt(r, count);
        // The 64-bit product is tested first, before rows * columns is formed in 32 bits. The
        // count must also fit the bytes left in the file, so a damaged count is refused before
        // memory is taken for it: a 10 x 20 grid needs count 200 and at least 800 bytes.
        if (ok && (gridSize <= 0 || rows < 0 || columns < 0 ||
                   int64_t(rows) * columns > DistressGrid::kMaxCells || count != rows * columns ||
                   !std::isfinite(top) || !std::isfinite(left) || int64_t(count) * 4 > r.Remaining())) {
            LWARN("AI_Team::Load(): %d distress cells for a grid of %d x %d cells of %d; refused\n",
                  int(count), int(rows), int(columns), int(gridSize));
            ok = false;
        }
        cells.resize(size_t(ok ? count : 0));
        if (ok && count > 0) ok = FileReadFloats(r, cells.data(), count * 4);
        for (float t : cells) {
            // Cells never written pass through here too, so kNever has to be a finite number.
            if (ok && !std::isfinite(t)) {
                LWARN("AI_Team::Load(): a distress time that is not finite; refused\n");
                ok = false;
            }
        }
    }
    // The special weapon user is not restored from any save; it is cleared even when the record is
    // refused.
    specialWeaponUser.Clear();
    if (!ok) return false;
    AIControlled = flags[0];
    Enabled = flags[1];
    UseWormholes = flags[2];
    FriendTransport = flags[3];
    EnemyTransport = flags[4];
    MultipleFire = flags[5];
    m_distressCallDistance = distance;
    weaponModifier = modifier;
    unmodifiedTimer = timer;
    SpecialWeaponTimer = special;
    if (r.GetVersion() >= kSaveFirstLockstepState &&
        !m_distress.Restore(gridSize, rows, columns, top, left, std::move(cells)))
        return false;
    // Runs after the slot's own fields are in place, so the hook sees the loaded values; if it
    // fails, they stay.
    if (S().loadProfile) return S().loadProfile(*this, r);
    return true;
}
