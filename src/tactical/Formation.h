// Formations: shapes of slots, each with an offset from the formation's
// centre (x right, y up, z forward), a leader rank and the ship classes it
// prefers. The built-in X and SHEET shapes, shapes read from ".frm" files
// and shapes added at run time.
//
// Threads: game thread. State: simulation state (slot assignments are made
// inside order execution and the AI tick).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

class IParser;
class LogSource;

// The channel FORMATIONS_LOG.
LogSource& FormationsLog();

// Ship-class codes: the index of the class letter in "ABCDXSUO-?".
enum FormationClass : int32_t {
    FCLASS_ARTILLERY = 0,
    FCLASS_BATTLESHIP = 1,
    FCLASS_CRUISER = 2,
    FCLASS_DESTROYER = 3,
    FCLASS_SCIENCE = 4,
    FCLASS_SCOUT = 5,
    FCLASS_SUPPORT = 6,
    FCLASS_OTHER = 7,
    FCLASS_END = 8,
    FCLASS_ANY = 9,
};
// The code of a class letter; 9 (any) when it is not one.
int32_t FormationClassOfLetter(char letter);
// The code of an object definition's "shipClass" text, ignoring case;
// "other" by default.
int32_t FormationClassOfName(const char* name);

struct FormationSlot {
    static constexpr int32_t kPriorities = 7;
    int32_t priorities[kPriorities] = {9, 9, 9, 9, 9, 9, 9};
    uint32_t ship = 0;  // the assigned ship's handle; 0 when free
    Vector3 position;
    int32_t leaderRank = -1;
};

class Formation {
public:
    explicit Formation(int32_t slotCount);
    virtual ~Formation() = default;

    virtual void ClearAssignments();
    virtual void FindMiddleSlot();
    virtual bool IsSpecial() const { return false; }

    // 1 when shipRadius <= 0; otherwise max(28, largest radius) / shipRadius.
    float ScaleFor(float largestRadius) const;
    void SetSlot(int32_t index, int32_t leaderRank, const Vector3& position, const int32_t* priorities);
    // The variant with one class code (the others any).
    void SetSlotClass(int32_t index, int32_t leaderRank, const Vector3& position, int32_t classCode);

    int32_t m_positionCount = 0;
    float shipRadius = -1.0f;
    std::vector<FormationSlot> slots;
    int32_t m_formationID = -1;
    int32_t m_middleSlot = 0;
    std::string m_name;
};

class XFormation : public Formation {
public:
    XFormation();
};

class SheetFormation : public Formation {
public:
    SheetFormation();
};

// Reads one ".frm" script already parsed; false (logged) when a key is
// missing or the id lies outside 0..15.
Formation* ReadFormationFile(IParser& parser);
