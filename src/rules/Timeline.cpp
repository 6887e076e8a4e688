/*
 * Parses unlock commands from timeline text and keeps the running unlock state of one timeline.
 * TimelineUnlock::Read pulls its tokens through TimelineText. Moving to a tick copies its commands
 * into m_active and edits m_available; reports of built objects then set flags in those copies and
 * in the current requirement records, which the queries read. m_tickRequirements points into the
 * ticks held in m_eras, so that era's vector must not be resized while the pointer is in use.
 */
#include "rules/Timeline.h"

#include <algorithm>
#include <cstdlib>

#include "core/LLog.h"

// --- text ---

TimelineText::TimelineText(const char* text, const char* fileName)
    : m_cursor(text ? text : ""), m_fileName(fileName ? fileName : "") {}

bool TimelineText::Next(std::string& token) {
    token.clear();
    for (;;) {
        const char c = *m_cursor;
        if (c == 0) return false;
        // Newlines are counted when skipped ahead of a token, not when they end one, so GetLine
        // right after Next still gives the token's own line.
        if (c == '\n') {
            ++m_line;
            ++m_cursor;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++m_cursor;
        } else if (c == '/' && m_cursor[1] == '/') {
            while (*m_cursor && *m_cursor != '\n') ++m_cursor;
        } else if (c == '/') {
            ++m_cursor;
        } else {
            break;
        }
    }
    while (*m_cursor && *m_cursor != ' ' && *m_cursor != '\t' && *m_cursor != '\r' && *m_cursor != '\n' &&
           !(*m_cursor == '/' && m_cursor[1] == '/')) {
        // Characters past kMaxToken are consumed but dropped, so a long word stays one token. A
        // '/' inside a word goes too: a/b reads as ab.
        if (*m_cursor != '/' && token.size() < kMaxToken) token.push_back(*m_cursor);
        ++m_cursor;
    }
    return true;
}

bool TimelineText::Peek(std::string& token) {
    const char* cursor = m_cursor;
    const int32_t line = m_line;
    const bool found = Next(token);
    // The line goes back with the cursor, or the next read would count the skipped newlines twice.
    m_cursor = cursor;
    m_line = line;
    return found;
}

// --- unlock commands ---

namespace {

std::string Unquoted(const std::string& token) {
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
        return token.substr(1, token.size() - 2);
    // The closing quote can be absent when a space ended the token or the length limit cut it off.
    if (!token.empty() && token.front() == '"') return token.substr(1);
    return token;
}

bool ReadName(TimelineText& text, OdfId& out) {
    std::string token;
    if (!text.Next(token)) {
        LERROR("File %s Line: %d the timeline ends inside an unlock command\n", text.GetFileName(),
               int(text.GetLine()));
        return false;
    }
    const std::string name = Unquoted(token);
    OdfId id;
    // A lone quote mark unquotes to an empty name and is refused here; out is written on success
    // alone.
    if (name.empty() || id.SetName(name.c_str()) == 0) {
        LERROR("File %s Line: %d Can't find odf %s\n", text.GetFileName(), int(text.GetLine()), name.c_str());
        return false;
    }
    out = id;
    return true;
}

}  // namespace

int32_t TimelineUnlock::Read(TimelineText& text) {
    m_required.clear();
    m_built.clear();
    if (!ReadName(text, m_unlocked)) return 1;
    std::string token;
    if (!text.Peek(token)) {
        LERROR("File %s Line: %d the unlock command has no requirement count\n", text.GetFileName(),
               int(text.GetLine()));
        return 1;
    }
    char* end = nullptr;
    const long count = std::strtol(token.c_str(), &end, 10);
    // Trailing characters, as in 3x, leave *end non-zero. A number too large for long comes back
    // as LONG_MAX and fails the upper limit.
    if (token.empty() || *end != 0 || count < 0 || count > kMaxRequirements) {
        LERROR("File %s Line: %d the requirement count %s is not 0 to %d\n", text.GetFileName(),
               int(text.GetLine()), token.c_str(), int(kMaxRequirements));
        return 1;
    }
    if (count == 0) return 0;
    text.Next(token);
    for (long i = 0; i < count; ++i) {
        OdfId id;
        if (!ReadName(text, id)) return 1;
        m_required.push_back(id);
        // Kept parallel to m_required, since NoteBuilt uses one index for both.
        m_built.push_back(0);
    }
    return 0;
}

bool TimelineUnlock::AllBuilt() const {
    // True for an empty list, so a command without requirements unlocks as soon as it is active.
    return std::all_of(m_built.begin(), m_built.end(), [](uint8_t b) { return b != 0; });
}

void TimelineUnlock::NoteBuilt(OdfId id) {
    for (size_t i = 0; i < m_required.size(); ++i)
        if (m_required[i] == id) {
            m_built[i] = 1;
            return;
        }
}

bool TimelineRequirement::Met() const {
    return std::all_of(built.begin(), built.end(), [](uint8_t b) { return b != 0; });
}

void TimelineRequirement::NoteBuilt(OdfId id) {
    // ids and built are separate public vectors, so the shorter one bounds the search.
    for (size_t i = 0; i < ids.size() && i < built.size(); ++i)
        if (ids[i] == id) {
            built[i] = 1;
            return;
        }
}

// --- the timeline ---

bool Timeline::IsUnlocked(OdfId id) const {
    // An active command outranks m_available: while its requirements are open, the definition
    // stays locked even if it is listed there.
    for (const auto& unlock : m_active)
        if (unlock->m_unlocked == id) return unlock->AllBuilt();
    return std::find(m_available.begin(), m_available.end(), id) != m_available.end();
}

// A definition without an entry has no limit. With a limit of 3, value 2 passes and value 3 does
// not.
bool Timeline::IsBelowLimit(OdfId id, int32_t value) const {
    for (const auto& limit : m_limits)
        if (limit.first == id) return limit.second < value;
    return true;
}

bool Timeline::TickRequirementMet(int32_t index) const {
    if (!m_tickRequirements || index < 0 || index >= kRequirementCount) return true;
    return m_tickRequirements[index].Met();
}

void Timeline::NoteBuilt(OdfId id) {
    for (auto& unlock : m_active) unlock->NoteBuilt(id);
    if (m_tickRequirements)
        for (int32_t i = 0; i < kRequirementCount; ++i) m_tickRequirements[i].NoteBuilt(id);
}

// Null outside the era's ticks, which lets callers step past the end without a check of their own.
TimelineTick* Timeline::TickAt(int32_t n) {
    std::vector<TimelineTick>& ticks = m_eras[m_era >= 0 && m_era < kEraCount ? m_era : 0];
    return n >= 0 && size_t(n) < ticks.size() ? &ticks[size_t(n)] : nullptr;
}

void Timeline::ApplyTick(const TimelineTick& tick) {
    // Copied, so built flags are set on the active command and the tick's own stays as loaded.
    for (const TimelineUnlock& unlock : tick.unlocks)
        m_active.push_back(std::make_unique<TimelineUnlock>(unlock));
    m_available.insert(m_available.end(), tick.makeAvailable.begin(), tick.makeAvailable.end());
    // Withdrawals come last, so they also act on what this same tick has just added.
    for (const OdfId id : tick.withdraw) {
        auto a = std::find(m_available.begin(), m_available.end(), id);
        if (a != m_available.end()) m_available.erase(a);
        auto u = std::find_if(m_active.begin(), m_active.end(),
                              [id](const auto& c) { return c->m_unlocked == id; });
        if (u != m_active.end()) m_active.erase(u);
    }
}

void Timeline::SetTick(int32_t n) {
    // With m_tick at 2 and n at 5, ticks 3, 4 and 5 are applied. m_tick itself is left to the
    // caller.
    for (int32_t i = m_tick + 1; i <= n; ++i)
        if (const TimelineTick* t = TickAt(i)) ApplyTick(*t);
    if (TimelineTick* t = TickAt(n)) m_tickRequirements = t->requirements;
}

void Timeline::AdvanceTick() {
    // Must precede the increment: SetTick starts at m_tick + 1, so raising m_tick first would
    // leave it nothing to apply.
    SetTick(m_tick + 1);
    ++m_tick;
}

void Timeline::SetEraAndTick(int32_t era, int32_t tick) {
    m_era = era >= 0 && era < kEraCount ? era : 0;
    m_active.clear();
    m_available.clear();
    // Limits are dropped as well, so they have to be filled in again after this call.
    m_limits.clear();
    m_tickRequirements = nullptr;
    // Each tick before the given one is applied once, in order.
    for (int32_t v = 0; v < tick; ++v)
        if (TimelineTick* t = TickAt(v)) {
            ApplyTick(*t);
            m_tickRequirements = t->requirements;
        }
    m_tick = tick;
}

void Timeline::AdvanceEra() {
    m_era = m_era >= kEraCount - 1 ? 2 : m_era + 1;
    m_tick = 0;
    TimelineTick* t = TickAt(0);
    // Null when the new era has no ticks; TickRequirementMet then answers true. m_active and
    // m_available carry over from the old era.
    m_tickRequirements = t ? t->requirements : nullptr;
}
