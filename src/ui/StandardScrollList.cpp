/*
 * Keeps an index into a stack of items and steps it from mouse, wheel, pad and cursor keys. Items
 * live in an inner container, while the background and caps are children of the list itself. The
 * Select methods only move the index and fire events; ValidateSelection, run on each Update,
 * brings the index into range and makes the item's visibility match it. Events run handlers that
 * may delete the list, so code that goes on after firing one holds a safe pointer to the list and
 * tests it first.
 */
#include "ui/StandardScrollList.h"

#include <cmath>
#include <cstring>

#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/SoundTables.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

LCONFIG_DEFINE_FLOAT(cfg_RepeatTimer, 0.5f, false);

namespace {

constexpr const char* kFallbackSound = "VX_UI_Button_Small_1";
constexpr float kStickDeadZone = 0.2f;
// Bits of the mask that padDPad returns, tested with &.
constexpr int32_t kPadLeft = 4, kPadRight = 8;

// True only when the sound table has a record of that name and its wave file exists;
// ReadProperties uses it to choose the fallback.
bool SoundCanPlay(const std::string& name) {
    if (!g_pSoundTable) return false;
    const auto* record = static_cast<const DbSoundInfo*>(g_pSoundTable->FindObj(name.c_str()));
    return record && record->fileName && record->fileName[0] && AudioWaveFileExists(record->fileName);
}

// Plays while the game's audio is suspended too (flag 8).
void PlayInterfaceSound(const std::string& name) {
    if (!name.empty()) AudioPlaySound2D(name.c_str(), 8, nullptr);
}

// The navigation stick's x, after the dead zone; 0 without a pad.
Vector2 ReadStick(int stick, bool previous) {
    const UIInputHooks& hooks = GetUIInputHooks();
    if (!hooks.padStick || stick < 0 || stick > 1) return Vector2(0.0f, 0.0f);
    // Axes come in pairs: stick 0 reads 0 and 1, stick 1 reads 2 and 3. The dead zone is a circle,
    // so (0.15, 0.15), about 0.21 long, passes although neither axis reaches 0.2.
    Vector2 v(hooks.padStick(stick * 2, previous), hooks.padStick(stick * 2 + 1, previous));
    if (v.x * v.x + v.y * v.y < kStickDeadZone * kStickDeadZone) return Vector2(0.0f, 0.0f);
    return v;
}

int32_t ReadDPad(bool previous) {
    const UIInputHooks& hooks = GetUIInputHooks();
    return hooks.padDPad ? hooks.padDPad(previous) : 0;
}

}  // namespace

StandardScrollList::StandardScrollList(StandardContainer* parent)
    : StandardContainer(parent),
      m_background(new StandardMultiIcon(this)),
      m_items(new StandardContainer(this)),
      m_leftCap(new StandardMultiIcon(this)),
      m_rightCap(new StandardMultiIcon(this)),
      m_repeatTime(cfg_RepeatTimer),
      m_holdTimer(cfg_RepeatTimer),
      m_padTimer(cfg_RepeatTimer) {
    // The base class's AppendChild is named on purpose: the list's own one would put these parts
    // among the items and hide them.
    StandardContainer::AppendChild(m_background);
    StandardContainer::AppendChild(m_items);
    StandardContainer::AppendChild(m_leftCap);
    StandardContainer::AppendChild(m_rightCap);
    m_background->SetName("Background");
    m_items->SetName("Items");
    m_leftCap->SetName("LeftCap");
    m_rightCap->SetName("RightCap");
    m_clipChildren = true;
    m_navigationStick = 0;
    LayoutChildren();
}

// Items are detached first, since the base destructor that follows would otherwise find them still
// hanging below m_items.
StandardScrollList::~StandardScrollList() { m_items->DetachAllChildren(); }

void StandardScrollList::SetRegion(const Rect2f& rect) {
    StandardContainer::SetRegion(rect);
    LayoutChildren();
}

void StandardScrollList::SetCapWidth(int width) {
    m_capWidth = width;
    LayoutChildren();
}

// With the MAX modes, positions and sizes count from the far edge. In a list 200 wide with caps of
// 32, the items run from 32 to 168 and the right cap from 168 to 200. It must run again whenever
// the cap width changes.
void StandardScrollList::LayoutChildren() {
    const float cap = float(m_capWidth);
    UIRegion fill(0.0f, 0.0f, 0.0f, 0.0f);
    fill.widthMode = fill.heightMode = UIREGION_MAX;
    m_background->SetLayoutRegion(fill);
    UIRegion left(0.0f, 0.0f, cap, 0.0f);
    left.heightMode = UIREGION_MAX;
    m_leftCap->SetLayoutRegion(left);
    UIRegion items(cap, 0.0f, cap, 0.0f);
    items.widthMode = items.heightMode = UIREGION_MAX;
    m_items->SetLayoutRegion(items);
    UIRegion right(cap, 0.0f, 0.0f, 0.0f);
    right.xMode = right.widthMode = right.heightMode = UIREGION_MAX;
    m_rightCap->SetLayoutRegion(right);
}

void StandardScrollList::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    const LXMLElement* p = element->FindChildElement("Properties");
    // The background shows only when the layout describes one, so it is hidden before the
    // properties are looked at.
    m_background->SetVisible(false);
    if (p) {
        m_capWidth = p->GetAttributeInt("capWidth", m_capWidth);
        if (const LXMLElement* e = p->FindChildElement("LeftCap")) m_leftCap->ReadProperties(e);
        if (const LXMLElement* e = p->FindChildElement("RightCap")) m_rightCap->ReadProperties(e);
        m_wrap = p->GetAttributeBool("wrap", m_wrap);
        if (const LXMLElement* e = p->FindChildElement("Background")) {
            m_background->ReadProperties(e);
            m_background->SetVisible(true);
        }
        m_repeatTime = p->GetAttributeFloat("repeatTime", m_repeatTime);
        // Both countdowns restart from the new time; otherwise the first repeat would still use
        // the old one.
        m_holdTimer = m_padTimer = m_repeatTime;
    }
    m_clickSound = p ? p->GetAttribute("clickSound", "") : "";
    m_rolloverSound = p ? p->GetAttribute("rolloverSound", "") : "";
    // An empty name means silence and is left alone; only a name that can't be played is replaced
    // by the fallback.
    if (!m_clickSound.empty() && !SoundCanPlay(m_clickSound)) m_clickSound = kFallbackSound;
    if (!m_rolloverSound.empty() && !SoundCanPlay(m_rolloverSound)) m_rolloverSound = kFallbackSound;
    LayoutChildren();
}

StandardComponent* StandardScrollList::AppendChild(StandardComponent* child) {
    if (!child) return nullptr;
    m_items->AppendChild(child);
    // New items start hidden, and the next ValidateSelection shows the one at the selected index.
    // Appending doesn't move the selection.
    child->SetVisible(false);
    return child;
}

int StandardScrollList::RemoveChild(StandardComponent* child) { return m_items->RemoveChild(child); }

void StandardScrollList::DetachAllChildren() {
    m_items->DetachAllChildren();
    m_selected = -1;
}

bool StandardScrollList::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SEND_SELECTED_ITEM)) return OnSendSelectedItem(event);
    return StandardContainer::HandleEvent(event);
}

// Each child element of the event's parameters is sent to the selected item as an event of its
// own. The message counts as handled even with no selection or when the nesting limit is reached.
bool StandardScrollList::OnSendSelectedItem(UIEvent* event) {
    StandardComponent* item = GetSelectedItem();
    if (!item || !event->GetParameters()) return true;
    UIMessageDepthGuard depth;
    if (!depth.Allowed()) return true;
    // A handler may delete the item or the whole list: the walk ends there.
    LSafePointer<StandardComponent> self(this), target(item);
    for (const LXMLElement* e = event->GetParameters()->FirstChildElement(); e && self && target;
         e = e->NextSiblingElement()) {
        UIEvent nested(e);
        target->HandleEvent(&nested);
    }
    return true;
}

// A hidden list changes its index without telling anyone. The second event is skipped if a handler
// of the first deleted the list.
void StandardScrollList::FireSelectionEvents() {
    if (!IsShownInTree()) return;
    LSafePointer<StandardComponent> self(this);
    FireEvent("NewItemSelected", this);
    if (self) FireEvent("Click", this);
}

void StandardScrollList::PlayClick() {
    if (!m_clickSound.empty() && IsShownInTree()) PlayInterfaceSound(m_clickSound);
}

// Of three items, index 2 goes to 0 with wrap; without it the index stays and no event fires, yet
// the click still sounds. From -1 the step lands on 0. The result is read after the handlers have
// run, so it includes any change they made, and is -1 when the list is empty or gone.
int StandardScrollList::SelectNext() {
    const int count = GetItemCount();
    if (count == 0) return m_selected = -1;
    LSafePointer<StandardComponent> self(this);
    if (m_selected < count - 1 || m_wrap) {
        m_selected = m_selected < count - 1 ? m_selected + 1 : 0;
        FireSelectionEvents();
        if (!self) return -1;
    }
    PlayClick();
    return m_selected;
}

int StandardScrollList::SelectPrevious() {
    const int count = GetItemCount();
    if (count == 0) return m_selected = -1;
    LSafePointer<StandardComponent> self(this);
    if (m_selected > 0 || m_wrap) {
        // Mirror of SelectNext: index 0 wraps to the last item. From -1 it also goes to the last
        // one, but only with wrap.
        m_selected = m_selected > 0 ? m_selected - 1 : count - 1;
        FireSelectionEvents();
        if (!self) return -1;
    }
    PlayClick();
    return m_selected;
}

int StandardScrollList::SelectFirst() {
    if (GetItemCount() == 0) return m_selected = -1;
    m_selected = 0;
    LSafePointer<StandardComponent> self(this);
    FireSelectionEvents();
    return self ? m_selected : -1;
}

// The index is stored unchecked. While it is out of range GetSelectedItem gives null, and the next
// ValidateSelection replaces it with 0 and fires the events again.
void StandardScrollList::SelectIndex(int index) {
    m_selected = index;
    FireSelectionEvents();
}

int StandardScrollList::SelectByFraction(float fraction) {
    const int count = GetItemCount();
    if (count == 0) return m_selected = -1;
    // The ends snap to the first and last item. Values that aren't finite go to the first, as
    // converting them to int would be undefined. Between the ends, 0.5 of four items gives 0.51 *
    // 4 = 2.04, so index 2.
    if (!std::isfinite(fraction) || fraction < 0.02f)
        m_selected = 0;
    else if (fraction > 0.98f)
        m_selected = count - 1;
    else
        m_selected = std::min(count - 1, int((fraction + 0.01f) * float(count)));
    LSafePointer<StandardComponent> self(this);
    FireSelectionEvents();
    return self ? m_selected : -1;
}

// The added 0.01 keeps the value off the exact border between two items, where rounding could fall
// short. Index 2 of 4 gives 0.51, which SelectByFraction turns back into 2.
float StandardScrollList::GetSelectionFraction() const {
    const int count = GetItemCount();
    return count > 0 ? float(m_selected) / float(count) + 0.01f : 0.01f;
}

StandardComponent* StandardScrollList::GetSelectedItem() const {
    return m_selected >= 0 && m_selected < GetItemCount() ? m_items->GetChild(m_selected) : nullptr;
}

// Case counts, and the first of several items with the same name wins. A null name finds nothing
// and is logged like an unknown one.
bool StandardScrollList::SelectByName(const char* name) {
    for (int i = 0; name && i < m_items->GetChildCount(); ++i)
        if (std::strcmp(m_items->GetChild(i)->GetName(), name) == 0) return SelectItem(m_items->GetChild(i));
    LLOG_WARN(LogInterface(), "Couldn't find %s as item of %s\n", name ? name : "", GetName());
    return false;
}

bool StandardScrollList::SelectItem(StandardComponent* item) {
    for (int i = 0; item && i < m_items->GetChildCount(); ++i) {
        if (m_items->GetChild(i) != item) continue;
        m_selected = i;
        FireSelectionEvents();
        return true;
    }
    LLOG_WARN(LogInterface(), "Couldn't find %s as item of %s\n", item ? item->GetName() : "", GetName());
    return false;
}

// Removing items leaves the index alone, so it can end up past the end: with index 2 and two items
// left, 0 is chosen and the events fire. An empty list gets -1 and no events. The visibility pass
// reads the child count again because a handler may have changed the items; the returned count is
// the one from before.
int StandardScrollList::ValidateSelection() {
    const int count = GetItemCount();
    if (m_selected < 0 || m_selected >= count) {
        if (count == 0) {
            m_selected = -1;
        } else {
            m_selected = 0;
            LSafePointer<StandardComponent> self(this);
            FireSelectionEvents();
            if (!self) return 0;
        }
    }
    // Silent: the items' "Show"/"Hide" fire only on a change.
    for (int i = 0; i < m_items->GetChildCount(); ++i) m_items->GetChild(i)->SetVisible(i == m_selected);
    return count;
}

void StandardScrollList::UpdateMouse(float dt) {
    // The countdown isn't touched while the cursor is elsewhere or the list is disabled.
    if (!IsCursorOver() || !IsUnderCursorContainer() || !IsEnabled()) return;
    static UINamedControl s_leftClick("left_click"), s_leftHold("left_hold"), s_wheel("mouse_wheel");
    // The click is handled before the hold, so a press steps at once and the repeat waits a full
    // period from there.
    if (s_leftClick.Active()) {
        if (m_leftCap->IsCursorOver())
            SelectPrevious();
        else if (m_rightCap->IsCursorOver())
            SelectNext();
        m_holdTimer = m_repeatTime;
        return;
    }
    const int32_t* wheel = s_wheel.Get();
    if (wheel && *wheel != 0) {
        if (*wheel > 0)
            SelectNext();
        else
            SelectPrevious();
        return;
    }
    if (s_leftHold.Active()) {
        // With a period of 0.5 s and steps of 0.2 s, the countdown goes 0.3, 0.1, -0.1 and the
        // fourth held update steps. It also runs when neither cap is under the cursor, but then
        // nothing moves.
        if (m_holdTimer < 0.0f) {
            // Rewound before the step, since a handler called by the step may delete the list.
            m_holdTimer = m_repeatTime;
            if (m_leftCap->IsCursorOver())
                SelectPrevious();
            else if (m_rightCap->IsCursorOver())
                SelectNext();
        } else {
            m_holdTimer -= dt;
        }
    } else {
        m_holdTimer = m_repeatTime;
    }
}

void StandardScrollList::UpdatePad(float dt) {
    if (!IsHighlightOwner()) return;
    const int32_t pad = ReadDPad(false), padBefore = ReadDPad(true);
    const Vector2 stick = ReadStick(m_navigationStick, false),
                  stickBefore = ReadStick(m_navigationStick, true);
    const bool right = pad & kPadRight, left = pad & kPadLeft;
    LSafePointer<StandardComponent> self(this);
    // While a direction is held, steps come only when the countdown runs out. A stick pushed
    // mostly up or down passes the dead zone and runs the countdown, but its x must also exceed
    // 0.1 to move the selection.
    if (right || left || stick.x * stick.x + stick.y * stick.y > 0.0f) {
        m_padTimer -= dt;
        if (m_padTimer < 0.0f) {
            m_padTimer = m_repeatTime;
            if (right || stick.x > 0.1f)
                SelectNext();
            else if (left || stick.x < -0.1f)
                SelectPrevious();
        }
    } else {
        const bool rightReleased = padBefore & kPadRight, leftReleased = padBefore & kPadLeft;
        const bool stickReleased = stickBefore.x * stickBefore.x + stickBefore.y * stickBefore.y > 0.0f;
        // Nothing is held now but something was in the previous reading: this is the release. A
        // tap shorter than the period takes its only step here, using the earlier direction, as
        // the current one is already zero.
        if (rightReleased || leftReleased || stickReleased) {
            m_padTimer = m_repeatTime;
            if (rightReleased || stickBefore.x > 0.1f)
                SelectNext();
            else if (leftReleased || stickBefore.x < -0.1f)
                SelectPrevious();
        }
    }
    // The step above may have deleted the list, and the cursor keys below would use it.
    if (!self) return;
    static UINamedControl s_keyLeft("cursorKey_Left"), s_keyRight("cursorKey_Right");
    if (s_keyLeft.Active())
        SelectPrevious();
    else if (s_keyRight.Active())
        SelectNext();
}

void StandardScrollList::UpdateCaps() {
    static UINamedControl s_leftHold("left_hold");
    const bool hold = s_leftHold.Active();
    for (StandardMultiIcon* cap : {m_leftCap, m_rightCap}) {
        // States are set from weakest to strongest: default, then cursor, then pad, so a held pad
        // direction shows as pressed wherever the cursor is.
        cap->SelectState("Default", false);
        if (cap->IsCursorOver()) cap->SelectState(hold ? "Sel" : "High", false);
    }
    if (IsHighlightOwner()) {
        const int32_t pad = ReadDPad(false);
        const Vector2 stick = ReadStick(m_navigationStick, false);
        if ((pad & kPadRight) || stick.x > 0.1f)
            m_rightCap->SelectState("Sel", false);
        else if ((pad & kPadLeft) || stick.x < -0.1f)
            m_leftCap->SelectState("Sel", false);
    }
    // Without wrap a cap that leads nowhere is hidden; a single item hides both. Both are shown
    // first so that a cap returns once the selection leaves its end.
    if (!m_wrap) {
        m_leftCap->SetVisible(true);
        m_rightCap->SetVisible(true);
        const int count = GetItemCount();
        if (count > 0 && m_selected == count - 1) m_rightCap->SetVisible(false);
        if (count > 0 && m_selected == 0) m_leftCap->SetVisible(false);
    }
}

// The order matters: input moves the index, ValidateSelection then shows the matching item, and
// UpdateCaps relies on the index being in range. The base update comes last, so the children are
// updated with this frame's states.
void StandardScrollList::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    UpdateMouse(dt);
    if (!self) return;
    UpdatePad(dt);
    if (!self) return;
    ValidateSelection();
    if (!self) return;
    UpdateCaps();
    const bool shown = IsShownInTree();
    const bool over = IsCursorOver() && IsUnderCursorContainer();
    if (!IsEnabled()) {
        // Set after UpdateCaps so that gray replaces the cap states chosen there.
        for (StandardMultiIcon* icon : {m_background, m_leftCap, m_rightCap})
            icon->SelectState("Gray", false);
    } else if (over && shown) {
        m_background->SelectState("High", false);
        // The flag limits the sound to once per visit; it is cleared when the cursor leaves or the
        // list is no longer shown.
        if (!m_rolloverPlayed && !m_rolloverSound.empty()) PlayInterfaceSound(m_rolloverSound);
        m_rolloverPlayed = true;
    } else {
        m_background->SelectState("Norm", false);
        m_rolloverPlayed = false;
    }
    if (shown && over != m_cursorWasOver) {
        FireEvent(over ? "Enter" : "Exit", this);
        if (!self) return;
    }
    // Recorded even while hidden, so a list hidden under the cursor sends no "Exit", and one shown
    // again with the cursor still on it sends no second "Enter".
    m_cursorWasOver = over;
    StandardContainer::Update(dt);
}
