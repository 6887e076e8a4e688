/*
 * Builds the formations: lists of slots, each with a position, a leader rank and class priorities.
 * XFormation and SheetFormation compute their slots, while ReadFormationFile takes them from a
 * parsed file; all of them store through SetSlot. Positions are multiplied by cfg_formationSpacing
 * once, when a formation is built, so a later change of that setting does not move existing slots.
 * Ship assignments are kept in the slots too, and FindMiddleSlot depends on them being filled in
 * first.
 */
#include "tactical/Formation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LLog.h"
#include "rules/RtsConfig.h"
#include "services/IParser.h"

namespace {
// A letter's place in this string is its class code, so the order is fixed: A is 0, O is 7 and ?
// is 9.
constexpr const char* kClassLetters = "ABCDXSUO-?";
// In the letters above: B, C, D, X, S, U and finally ?.
constexpr int32_t kSlot0Priorities[FormationSlot::kPriorities] = {1, 2, 3, 4, 5, 6, 9};
constexpr int32_t kFileSlots = 200;
constexpr int32_t kTableSize = 16;
}  // namespace

LogSource& FormationsLog() {
    static LogSource s_log("FORMATIONS_LOG");
    return s_log;
}

int32_t FormationClassOfLetter(char letter) {
    // The test for zero is needed because strchr also finds the terminator, which would give code
    // 10. Case matters here, unlike in FormationClassOfName.
    const char* at = letter ? std::strchr(kClassLetters, letter) : nullptr;
    return at ? int32_t(at - kClassLetters) : FCLASS_ANY;
}

int32_t FormationClassOfName(const char* name) {
    static const char* const kNames[] = {"artillery", "battleship", "cruiser", "destroyer",
                                         "science",   "scout",      "support", "other"};
    for (int32_t i = 0; i < 8; ++i)
        if (name && strcasecmp(name, kNames[i]) == 0) return i;
    return FCLASS_OTHER;
}

// A negative count makes no slots; the loops over m_positionCount then do nothing and SetSlot
// refuses every index.
Formation::Formation(int32_t slotCount) : m_positionCount(slotCount), slots(size_t(std::max(0, slotCount))) {}

void Formation::ClearAssignments() {
    for (FormationSlot& slot : slots) slot.ship = 0;
}

// Picks the occupied slot nearest the formation's origin. The lower index wins a tie, and slot 0
// is the answer when no slot holds a ship.
void Formation::FindMiddleSlot() {
    m_middleSlot = 0;
    double best = 9999999.0;
    for (int32_t i = 0; i < m_positionCount; ++i) {
        const FormationSlot& slot = slots[size_t(i)];
        if (!slot.ship) continue;
        const double d = slot.position.LengthSquared();
        if (d < best) {
            best = d;
            m_middleSlot = i;
        }
    }
}

// How far to spread the slots for the largest ship, which counts as at least 28: with shipRadius
// 20, a radius of 10 gives 1.4 and one of 50 gives 2.5. Without a shipRadius the scale is 1, which
// also avoids dividing by zero.
float Formation::ScaleFor(float largestRadius) const {
    if (shipRadius <= 0.0f) return 1.0f;
    return std::max(28.0f, largestRadius) / shipRadius;
}

// An index out of range is ignored. Null priorities leave those already in the slot.
void Formation::SetSlot(int32_t index, int32_t leaderRank, const Vector3& position,
                        const int32_t* priorities) {
    if (index < 0 || index >= m_positionCount) return;
    FormationSlot& slot = slots[size_t(index)];
    slot.leaderRank = leaderRank;
    slot.position = position;
    if (priorities) std::copy(priorities, priorities + FormationSlot::kPriorities, slot.priorities);
}

void Formation::SetSlotClass(int32_t index, int32_t leaderRank, const Vector3& position, int32_t classCode) {
    const int32_t codes[FormationSlot::kPriorities] = {classCode, 9, 9, 9, 9, 9, 9};
    SetSlot(index, leaderRank, position, codes);
}

XFormation::XFormation() : Formation(200) {
    m_name = "X";
    m_formationID = 2;
    const float spacing = cfg_formationSpacing;
    shipRadius = 0.4f * spacing;
    static const Vector3 kArms[4] = {{1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}};
    SetSlot(0, 0, Vector3(), kSlot0Priorities);
    for (int32_t i = 1; i < m_positionCount; ++i) {
        // Four slots form a ring, one per arm: 1 to 4 have factor 1, 5 to 8 factor 2. Since both x
        // and y get the reach, 0.7092199 puts neighbours on an arm about one spacing apart.
        const float reach = float((i + 3) / 4) * 0.7092199f * spacing;
        SetSlot(i, i, kArms[i % 4] * reach, nullptr);
    }
}

SheetFormation::SheetFormation() : Formation(200) {
    m_name = "SHEET";
    m_formationID = 3;
    const float spacing = cfg_formationSpacing;
    shipRadius = 0.2f * spacing;
    SetSlot(0, 0, Vector3(), kSlot0Priorities);
    // A square spiral: legs along +x, +z, -x, -z of 1, 1, 2, 2, 3, 3, ... steps.
    static const int32_t kDx[4] = {1, 0, -1, 0};
    static const int32_t kDz[4] = {0, 1, 0, -1};
    int32_t x = 0, z = 0, leg = 0, legLength = 1, taken = 0;
    for (int32_t i = 1; i < m_positionCount; ++i) {
        x += kDx[leg % 4];
        z += kDz[leg % 4];
        SetSlot(i, i, Vector3(float(x) * spacing, 0.0f, float(z) * spacing), nullptr);
        // Two legs share each length. In steps, the slots run (1,0), (1,1), (0,1), (-1,1), (-1,0),
        // (-1,-1), and then a leg of three begins.
        if (++taken == legLength) {
            taken = 0;
            ++leg;
            if (leg % 2 == 0) ++legLength;
        }
    }
}

// Returns a new formation that the caller owns, or null after logging what was missing.
Formation* ReadFormationFile(IParser& parser) {
    LogSource& s_log = FormationsLog();
    int status = 0;
    char name[256];
    if (!parser.GetString("formationName", status, name, sizeof name) || status != 0) {
        LLOG(s_log, LOG_WARN, "\nCan't find formation name!\n\n");
        return nullptr;
    }
    const int32_t id = parser.GetInt("m_formationID", status);
    if (status != 0) {
        LLOG(s_log, LOG_WARN, "\nCan't find formation m_formationID!\n\n");
        return nullptr;
    }
    // The table has 16 entries: another id names no entry.
    if (id < 0 || id >= kTableSize) {
        LLOG(s_log, LOG_WARN, "Formation %s: m_formationID %d is outside 0..15\n", name, int(id));
        return nullptr;
    }
    const float radius = parser.GetFloat("m_shipRadius", status);
    // Kept at once, because the next parser call overwrites status. A missing radius is no error
    // and leaves shipRadius at its default.
    const bool hasRadius = status == 0;
    int32_t count = parser.GetArraySize("formationSpec", status);
    if (status != 0) {
        LLOG(s_log, LOG_WARN, "Problem getting formation count!\n");
        return nullptr;
    }
    // Entries past 200 are dropped. With fewer, the formation still has 200 slots, and the rest
    // keep their defaults.
    count = std::min(count, kFileSlots);
    Formation* formation = new Formation(kFileSlots);
    formation->m_name = name;
    formation->m_formationID = id;
    const float spacing = cfg_formationSpacing;
    if (hasRadius) formation->shipRadius = radius * spacing;
    char key[96];
    for (int32_t i = 0; i < count; ++i) {
        bool ok = true;
        // Both readers share key and status but gather failures in ok, so one bad field rejects
        // the entry even if later ones succeed.
        auto getInt = [&](const char* field) {
            std::snprintf(key, sizeof key, "formationSpec[%d].%s", int(i), field);
            const int32_t v = parser.GetStructInt(key, status, true);
            ok = ok && status == 0;
            return v;
        };
        auto getFloat = [&](const char* field) {
            std::snprintf(key, sizeof key, "formationSpec[%d].%s", int(i), field);
            const float v = parser.GetStructFloat(key, status);
            ok = ok && status == 0;
            return v;
        };
        const int32_t rank = getInt("m_leaderRank");
        // C++ does not fix the order in which these arguments are evaluated; that does no harm, as
        // each call builds its own key.
        const Vector3 position(getFloat("x") * spacing, getFloat("y") * spacing, getFloat("z") * spacing);
        int32_t priorities[FormationSlot::kPriorities];
        for (int32_t p = 0; p < FormationSlot::kPriorities; ++p) {
            std::snprintf(key, sizeof key, "formationSpec[%d].P%d", int(i), int(p));
            priorities[p] = FormationClassOfLetter(parser.GetStructChar(key, status));
            ok = ok && status == 0;
        }
        if (!ok) {
            LLOG(s_log, LOG_WARN, "Formation %s: entry %d is incomplete\n", name, int(i));
            delete formation;
            return nullptr;
        }
        formation->SetSlot(i, rank, position, priorities);
    }
    return formation;
}
