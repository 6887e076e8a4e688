/*
 * Shows one game list entry as a button with a one-line text summary and status icons near its
 * right end. SetEntry keeps a clamped copy and builds the label from it; Draw chooses the icons
 * from that same copy on every call, so a new entry needs no new sprites. Icon positions are
 * worked out only when CreateIcons runs, from the region at that moment.
 */
#include "ui/StandardGameSelectionSlot.h"

#include <cmath>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "ui/UIFramework.h"

namespace {

// Indexed by the same icon numbers as the columns in CreateIcons and the bits in ShownIcons, so
// all three must keep one order.
const char* const kIconNames[StandardGameSelectionSlot::kIconCount] = {
    "Observer", "Voice", "Closed", "Password", "Launched",  "Green",
    "Yellow",   "Red",   "Saved",  "Ladder",   "Head2Head",
};

// A ping of 499 shows green, 500 to 999 yellow, 1000 and above red.
constexpr int32_t kYellowPing = 500;
constexpr int32_t kRedPing = 1000;

}  // namespace

const char* StandardGameSelectionSlot::IconName(int icon) {
    return icon >= 0 && icon < kIconCount ? kIconNames[icon] : "";
}

StandardGameSelectionSlot::StandardGameSelectionSlot(StandardContainer* parent, GameSlotSelectFunction select,
                                                     int buttonId)
    : StandardButton(parent, nullptr, buttonId), m_select(select) {
    m_entry.Reset();
}

StandardGameSelectionSlot::~StandardGameSelectionSlot() { m_entry.Release(); }

void StandardGameSelectionSlot::SetEntry(const GameListEntry& entry) {
    m_entry.CopyFrom(entry);
    // Only the copy is clamped, so the warning can still report the values as they came in.
    if (!m_entry.ClampToLimits())
        LLOG_WARN(LogInterface(),
                  "Game list entry %d out of range (players %d of %d, ping %d); shown clamped\n",
                  entry.gameId, entry.players, entry.maxPlayers, entry.ping);
    // The lobby's texts are arguments, never the format.
    const char* type = GameTypeName(m_entry.gameType);
    LStr summary;
    summary.Format("%s  (%d/%d)  ", m_entry.name.c_str(), m_entry.players, m_entry.maxPlayers);
    if (m_entry.ShowsPing()) summary.AppendFormat("%dms   ", m_entry.ping);
    summary.AppendFormat("\"%s\"  (%s)", m_entry.map.c_str(), type ? type : "");
    // Drawn as it stands: the label is not a key of the string tables.
    SetLabel(summary.c_str());
}

void StandardGameSelectionSlot::CreateIcons() {
    const Rect2f r = GetRegion();
    const int d = int(std::trunc(r.x + r.width - 10.0f));
    const int y = int(std::trunc(r.height / 2.0f - 16.0f) + r.y);
    // Icons sharing a column are alternatives, of which ShownIcons sets at most one. With x 100
    // and width 600, d is 690 and the ping icon sits at 650.
    const int column[kIconCount] = {d - 160, d - 80, d,       d,       d,      d - 40,
                                    d - 40,  d - 40, d - 120, d - 120, d - 120};
    for (int i = 0; i < kIconCount; ++i) {
        // Existing sprites are kept, so a repeated call only renames and repositions them.
        if (!m_icons[i]) m_icons[i] = std::make_unique<StandardSprite>(m_parent);
        m_icons[i]->SetName(kIconNames[i]);
        m_icons[i]->SetRegion(Rect2f(float(column[i]), float(y), 32.0f, 32.0f));
    }
}

uint32_t StandardGameSelectionSlot::ShownIcons() const {
    uint32_t shown = 0;
    // Launched wins over closed, and closed over password, because the three share a column.
    if (m_entry.launched)
        shown |= 1u << kLaunched;
    else if (m_entry.closed)
        shown |= 1u << kClosed;
    else if (m_entry.password)
        shown |= 1u << kPassword;
    if (m_entry.voice) shown |= 1u << kVoice;
    if (m_entry.observer) shown |= 1u << kObserver;
    if (m_entry.saved)
        shown |= 1u << kSaved;
    else if (m_entry.maxPlayers == 2 && m_entry.gameType == 0)
        shown |= 1u << kHead2Head;
    shown |= 1u << (m_entry.ping < kYellowPing ? kGreen : m_entry.ping < kRedPing ? kYellow : kRed);
    return shown;
}

void StandardGameSelectionSlot::Draw() {
    const Quarn3D_Color text =
        m_entry.launched ? Quarn3D_Color(1.0f, 0.0f, 0.0f) : Quarn3D_Color(0.0f, 0.0f, 0.0f);
    // Set in every state as well as the current one, before the button draws.
    for (auto& state : m_states) state.second.textColor = text;
    m_current.textColor = text;
    StandardButton::Draw();
    if (!IsShownInTree()) return;
    // A slot drawn before its owner placed the icons makes them here.
    if (!m_icons[0]) CreateIcons();
    const uint32_t shown = ShownIcons();
    for (int i = 0; i < kIconCount; ++i)
        if (shown & (1u << i)) m_icons[i]->Draw();
}

void StandardGameSelectionSlot::ControllerPress(int) {
    if (m_select) m_select(this);
}

void StandardGameSelectionSlot::SetRegion(const Rect2f& rect) {
    StandardButton::SetRegion(rect);
    // Starts at zero, relative to the slot rather than the screen.
    m_labelRect = Rect2f(0.0f, 0.0f, rect.width, rect.height);
}
