// The technology timeline of a team: per era its ticks, each making object
// definitions available or withdrawing them, activating unlock commands (a
// definition that waits for others to be built) and setting the tick's five
// build requirements. Nothing gives a team a timeline yet: the team's
// questions then take their no-timeline answers.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/OdfId.h"

// Timeline text read token by token: tokens are separated by spaces, tabs,
// carriage returns and newlines (each newline counts a line); "//" starts a
// comment to the end of the line; a lone '/' is dropped; a token keeps at
// most 32 characters.
class TimelineText {
public:
    static constexpr size_t kMaxToken = 32;

    TimelineText(const char* text, const char* fileName);
    // The next token; false at the end of the text.
    bool Next(std::string& token);
    // The next token, not consumed.
    bool Peek(std::string& token);
    int32_t GetLine() const { return m_line; }
    const char* GetFileName() const { return m_fileName.c_str(); }

private:
    const char* m_cursor;
    std::string m_fileName;
    int32_t m_line = 1;
};

class TimelineCommand {
public:
    virtual ~TimelineCommand() = default;
};

class TimelineUnlock : public TimelineCommand {
public:
    static constexpr int32_t kMaxRequirements = 64;

    // The unlocked definition's name, the number n of requirements, then
    // n names; a name may stand in double quotes. With n = 0 the count
    // token is left for the next reader. 0 on success, 1 on failure.
    virtual int32_t Read(TimelineText& text);
    bool AllBuilt() const;
    // The first requirement equal to id is marked built.
    void NoteBuilt(OdfId id);

    OdfId m_unlocked;
    std::vector<OdfId> m_required;
    std::vector<uint8_t> m_built;
};

// A tick's requirement record: definitions, each with its "built" flag.
struct TimelineRequirement {
    std::vector<OdfId> ids;
    std::vector<uint8_t> built;
    bool Met() const;
    void NoteBuilt(OdfId id);
};

struct TimelineTick {
    std::vector<TimelineUnlock> unlocks;
    std::vector<OdfId> withdraw;
    std::vector<OdfId> makeAvailable;
    TimelineRequirement requirements[5];
};

class Timeline {
public:
    static constexpr int32_t kEraCount = 5;
    static constexpr int32_t kRequirementCount = 5;

    bool IsUnlocked(OdfId id) const;
    bool IsBelowLimit(OdfId id, int32_t value) const;
    bool TickRequirementMet(int32_t index) const;
    void NoteBuilt(OdfId id);
    void SetTick(int32_t n);
    void AdvanceTick();
    void SetEraAndTick(int32_t era, int32_t tick);
    // The next era (after era 4, era 2), from its first tick.
    void AdvanceEra();

    int32_t GetEra() const { return m_era; }
    int32_t GetTick() const { return m_tick; }
    std::vector<TimelineTick>& Era(int32_t era) { return m_eras[era >= 0 && era < kEraCount ? era : 0]; }
    std::vector<std::pair<OdfId, int32_t>>& Limits() { return m_limits; }
    const std::vector<OdfId>& Available() const { return m_available; }
    const std::vector<std::unique_ptr<TimelineUnlock>>& ActiveUnlocks() const { return m_active; }

private:
    void ApplyTick(const TimelineTick& tick);
    TimelineTick* TickAt(int32_t n);

    std::vector<TimelineTick> m_eras[kEraCount];
    int32_t m_era = 0;
    int32_t m_tick = 0;
    std::vector<std::unique_ptr<TimelineUnlock>> m_active;
    std::vector<OdfId> m_available;
    std::vector<std::pair<OdfId, int32_t>> m_limits;
    TimelineRequirement* m_tickRequirements = nullptr;
};
