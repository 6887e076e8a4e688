/*
 * Holds a single line of text as character cells with stored pixel widths, and shows the run of
 * them that fits the field. Update takes a pending key code when the field is editing, turns mouse
 * clicks and drags into cursor and selection indices, then recomputes the visible window and the
 * selection rectangle that Draw paints from. Cursor, selection and window are all indices into the
 * same cell vector, so code that removes cells must clamp them before they are used again. Events
 * can run handlers that destroy the field, which is why Update and the Enter key check a safe
 * pointer after firing.
 */
#include "ui/StandardInputText.h"

#include <algorithm>

#include "core/LXML.h"
#include "platform/PlatClock.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

namespace {

// Shared by every field. BeginEditing raises it, and EndEditing and the destructor lower it, each
// guarded by m_editing so that one field never counts twice.
int s_editingCount = 0;

// Modifier bits lie above the low eight, so one int32_t carries both: Shift+Left arrives as 0x200
// + 201.
enum : int32_t { kCtrl = 0x100, kShift = 0x200, kAlt = 0x400, kCapsLock = 0x800 };
enum : int32_t {
    kBackspace = 8,
    kEnter = 13,
    kEscape = 27,
    kDelete = 193,
    kHome = 194,
    kEnd = 195,
    kRight = 200,
    kLeft = 201,
};
constexpr char kPasswordMask = '*';

// The shifted characters of a US keyboard ("=" stays as it is).
char Shifted(char c) {
    // Letters are shifted by arithmetic; the other characters go through the two tables below.
    if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    // The tables are parallel and must keep the same length and order: '2' is at index 6 here, and
    // index 6 of kTo is '@'.
    static const char kFrom[] = ",-./0123456789;'[\\]`";
    static const char kTo[] = "<_>?)!@#$%^&*(:\"{|}~";
    for (int i = 0; kFrom[i]; ++i)
        if (kFrom[i] == c) return kTo[i];
    return c;
}

// Codes for which HandleKey types nothing. Without this, 9 and 10 would pass its 1 to 255 range
// test and be inserted as cells.
bool IgnoredKey(int32_t key) {
    return key == 9 || key == 10 || (key >= 177 && key <= 192) || (key >= 196 && key <= 199) ||
           (key >= 202 && key <= 206) || key == 255 || key == 511;
}

}  // namespace

int GetEditingInputFieldCount() { return s_editingCount; }

StandardInputText::StandardInputText(StandardContainer* parent) : StandardComponent(parent) {
    m_labelRect = GetLocalRect();
}

// A field destroyed while editing must still lower the shared count, or GetEditingInputFieldCount
// would stay above 0 with no field left to end it.
StandardInputText::~StandardInputText() {
    if (m_editing) {
        m_editing = false;
        --s_editingCount;
        FireEvent("Change", this);
    }
}

void StandardInputText::BeginEditing() {
    if (m_editing) return;
    m_editing = true;
    ++s_editingCount;
}

// The state is cleared before Change fires, so a handler that calls EndEditing again returns at
// the guard. The event comes last because a handler may destroy the field.
void StandardInputText::EndEditing() {
    if (!m_editing) return;
    m_editing = false;
    --s_editingCount;
    FireEvent("Change", this);
}

// The result is stored in the cell, so window, hit and selection arithmetic add up stored widths
// instead of measuring text again.
float StandardInputText::CellWidth(char c) const {
    const char text[2] = {c, 0};
    return MeasureWidgetText(text, GetFont());
}

// Sums the half-open range from..to after clamping it to the cells; an empty or reversed range
// gives 0. With widths 8, 8 and 6, WidthOf(1, 3) is 14.
float StandardInputText::WidthOf(int from, int to) const {
    float sum = 0.0f;
    from = std::max(from, 0);
    to = std::min(to, GetCount());
    for (int i = from; i < to; ++i) sum += m_cells[size_t(i)].width;
    return sum;
}

float StandardInputText::AvailableWidth() const { return GetLocalRect().width - kTextMargin; }

void StandardInputText::ClampState() {
    // Every index stays within the cells, whatever removed them.
    const int n = GetCount();
    m_cursor = std::clamp(m_cursor, 0, n);
    m_selectionStart = std::clamp(m_selectionStart, 0, n);
    m_selectionEnd = std::clamp(m_selectionEnd, 0, n);
    // A reversed selection collapses onto its end here. Callers that want to keep such a range
    // must swap the two first, as HandleKey does.
    if (m_selectionStart > m_selectionEnd) m_selectionStart = m_selectionEnd;
    m_firstVisible = std::clamp(m_firstVisible, 0, n);
    // m_firstVisible is the lower bound here, so it has to be clamped first: std::clamp needs its
    // low bound not to exceed its high one.
    m_lastVisible = std::clamp(m_lastVisible, m_firstVisible, n);
    m_dragAnchorIndex = std::clamp(m_dragAnchorIndex, 0, n);
}

const char* StandardInputText::GetText() {
    m_textCopy.clear();
    for (const Cell& c : m_cells) m_textCopy += c.character;
    return m_textCopy.c_str();
}

// Resets text, cursor, selection and window, but leaves the editing state and maximum length alone
// and fires no event.
void StandardInputText::Clear() {
    if (m_cells.empty()) return;
    m_cells.clear();
    m_textCopy.clear();
    m_cursor = m_selectionStart = m_selectionEnd = 0;
    m_selecting = false;
    m_firstVisible = m_lastVisible = 0;
    m_scrolled = false;
}

// A null pointer leaves the field as it is; an empty string empties it. No Change event is fired.
void StandardInputText::SetText(const char* text) {
    if (!text) return;
    // The text replaces what the field holds: typed in at the cursor, a
    // second call would double it.
    std::string s = text;
    // The copy above is taken first because text may be the pointer GetText returned, and that
    // buffer is emptied here.
    Clear();
    for (char c : s) m_cells.push_back(Cell{CellWidth(c), c});
    // A maximum of 0 means no limit, so nothing is cut then.
    if (m_maxLength > 0 && GetCount() > m_maxLength) m_cells.resize(size_t(m_maxLength));
    m_cursor = m_selectionStart = m_selectionEnd = GetCount();
    WindowFromStart();
    ClampState();
}

// Negative values are ignored and 0 lifts the limit. Text that is too long is cut at once, with
// the cursor placed at the cut.
void StandardInputText::SetMaxLength(int n) {
    if (n < 0) return;
    m_maxLength = n;
    if (m_maxLength > 0 && GetCount() > m_maxLength) {
        m_cursor = m_maxLength;
        m_cells.resize(size_t(m_maxLength));
    }
    ClampState();
    RecomputeWindow();
}

// Clamping to against from makes a reversed range delete nothing. The indices are only brought
// back within the new count, not shifted with the text, so callers place the cursor and selection
// themselves.
void StandardInputText::DeleteRange(int from, int to) {
    from = std::clamp(from, 0, GetCount());
    to = std::clamp(to, from, GetCount());
    m_cells.erase(m_cells.begin() + from, m_cells.begin() + to);
    ClampState();
}

// Shows the text from its first cell wherever the cursor is. RecomputeWindow, which follows the
// cursor, takes over at the next Update.
void StandardInputText::WindowFromStart() {
    const float available = AvailableWidth();
    m_firstVisible = 0;
    m_lastVisible = GetCount();
    if (WidthOf(0, m_lastVisible) <= available) {
        m_scrolled = false;
        return;
    }
    m_scrolled = true;
    while (m_lastVisible > 0 && WidthOf(0, m_lastVisible) > available) --m_lastVisible;
    // One cell fewer than fits is shown. With twenty cells of 10 pixels and 185 available, the
    // loop stops at 18 cells (180 pixels) and this leaves 17.
    if (m_lastVisible > 0) --m_lastVisible;
}

// Scrolls by the least that keeps the cursor in view. If all the text fits, the window is the
// whole text. Otherwise the cursor is left of the window, inside it, or right of it, and each case
// keeps a different edge fixed.
void StandardInputText::RecomputeWindow() {
    ClampState();
    const int n = GetCount();
    const float available = AvailableWidth();
    if (WidthOf(0, n) <= available) {
        m_firstVisible = 0;
        m_lastVisible = n;
        m_scrolled = false;
        return;
    }
    m_scrolled = true;
    if (m_cursor < m_firstVisible) {
        // The cursor becomes the left edge, and the right edge is pulled in until the run fits.
        m_firstVisible = m_cursor;
        while (m_lastVisible > m_firstVisible && WidthOf(m_firstVisible, m_lastVisible) > available)
            --m_lastVisible;
    } else if (m_cursor <= m_lastVisible) {
        // With the cursor inside, the left edge stays. A window with room to spare, as after a
        // deletion, grows to the right while the next cell still fits.
        if (WidthOf(m_firstVisible, m_lastVisible) <= available) {
            while (m_lastVisible < n && WidthOf(m_firstVisible, m_lastVisible + 1) <= available)
                ++m_lastVisible;
        } else {
            while (m_lastVisible > m_firstVisible && WidthOf(m_firstVisible, m_lastVisible) > available)
                --m_lastVisible;
            // An overfull window is cut to what fits and then given one cell back, so it may
            // overhang the available width. With 10-pixel cells and 185 available, 0..19 shrinks
            // to 0..18 and returns to 0..19, so repeated calls settle on the same window.
            if (m_lastVisible < n) ++m_lastVisible;
        }
    } else {
        // The cursor becomes the right edge and the left edge moves up. With 10-pixel cells, 185
        // available and the cursor at 30, the window starts at 12, since 18 cells take 180 pixels.
        m_lastVisible = m_cursor;
        while (m_firstVisible < m_lastVisible && WidthOf(m_firstVisible, m_lastVisible) > available)
            ++m_firstVisible;
    }
    // The cursor is always inside the window it scrolled for.
    if (m_cursor > m_lastVisible) m_lastVisible = m_cursor;
    if (m_cursor < m_firstVisible) m_firstVisible = m_cursor;
    ClampState();
}

// Maps x, in pixels from the field's left edge, to a cell index by adding widths from the first
// visible cell. It also leaves the right edge of the cell it hit in m_snappedWidth. With 10-pixel
// cells from index 0, x = 25 returns 2 and stores 30; past the last visible cell it returns
// m_lastVisible.
int StandardInputText::HitIndex(float x) {
    if (x <= 0.0f) {
        m_snappedWidth = 0.0f;
        return m_firstVisible;
    }
    float sum = 0.0f;
    for (int i = m_firstVisible; i < m_lastVisible; ++i) {
        sum += m_cells[size_t(i)].width;
        if (sum >= x) {
            m_snappedWidth = sum;
            return i;
        }
    }
    m_snappedWidth = sum;
    return m_lastVisible;
}

// The first call of a drag sets the anchor and an empty selection; later calls keep the anchor and
// move the other end. The cursor stays at the anchor. Anchored at index 2 with edge 30, a pointer
// at 45 over 10-pixel cells selects 2..4, and one at 12 selects 1..2.
void StandardInputText::DragSelection(float x) {
    if (!m_selecting) {
        m_selecting = true;
        m_dragAnchorIndex = HitIndex(x);
        // Must follow the HitIndex call above, which sets m_snappedWidth as a side result.
        m_dragAnchorX = m_snappedWidth;
        m_cursor = m_selectionStart = m_selectionEnd = m_dragAnchorIndex;
        return;
    }
    m_cursor = m_dragAnchorIndex;
    if (x >= m_dragAnchorX) {
        m_selectionStart = m_dragAnchorIndex;
        m_selectionEnd = HitIndex(x);
    } else {
        m_selectionEnd = m_dragAnchorIndex;
        m_selectionStart = HitIndex(x);
    }
    if (m_selectionStart > m_selectionEnd) m_selectionStart = m_selectionEnd;
    // Both ends are held to the visible window, so dragging past an edge does not scroll the text.
    m_selectionStart = std::max(m_selectionStart, m_firstVisible);
    m_selectionEnd = std::min(m_selectionEnd, m_lastVisible);
}

void StandardInputText::InsertCharacter(char c) {
    const bool hasSelection = m_selectionEnd > m_selectionStart;
    // At the typing limit a character is still accepted if it replaces a selection, because the
    // deletion makes room for it.
    if (GetCount() >= kTypingLimit && !hasSelection) return;
    if (hasSelection) {
        // Deleting 3..7 out of 10 cells leaves 6, and the clamp brings the selection end only to
        // 6. The lines below collapse it onto 3, where the new character goes.
        DeleteRange(m_selectionStart, m_selectionEnd);
        m_cursor = m_selectionStart;
        m_selectionEnd = m_selectionStart;
    }
    m_cells.insert(m_cells.begin() + m_cursor, Cell{CellWidth(c), c});
    ++m_cursor;
    RecomputeWindow();
}

// Handles the editing and movement keys in the switch, then types whatever is left in character.
// Cases that must not type set character to 0. Paths that leave the field alive end in the same
// tail, which orders the selection, clamps the indices and recomputes the window.
void StandardInputText::HandleKey(int32_t code) {
    // Ctrl, Shift and Caps Lock are removed so that Shift+Left still reaches the kLeft case. Alt
    // stays in, which puts the key at 1024 or more, so it matches no case and fails the range test
    // for typing.
    const int32_t key = code & ~(kCtrl | kShift | kCapsLock);
    const bool ctrl = (code & kCtrl) != 0, shift = (code & kShift) != 0;
    int32_t character = key;
    ClampState();
    const bool hasSelection = m_selectionEnd > m_selectionStart;
    switch (key) {
        case kBackspace:
            character = 0;
            if (hasSelection) {
                DeleteRange(m_selectionStart, m_selectionEnd);
                m_cursor = m_selectionStart;
                m_selectionEnd = m_selectionStart;
                m_selecting = false;
            } else if (m_cursor > 0) {
                DeleteRange(m_cursor - 1, m_cursor);
                if (m_lastVisible == m_cursor && m_lastVisible > 0) --m_lastVisible;
                --m_cursor;
            }
            break;
        case kDelete:
            character = 0;
            if (hasSelection) {
                DeleteRange(m_selectionStart, m_selectionEnd);
                m_cursor = m_selectionStart;
                m_selectionEnd = m_selectionStart;
                m_selecting = false;
            } else if (m_cursor < GetCount()) {
                DeleteRange(m_cursor, m_cursor + 1);
            }
            break;
        case kEnter: {
            character = 0;
            // The callback and both events can run code that destroys the field, so no member may
            // be touched after one of them without this check.
            LSafePointer<StandardComponent> alive(this);
            if (m_enterCallback) m_enterCallback(this);
            if (!alive) return;
            FireEvent("Enter", this);
            if (!alive) return;
            FireEvent("Change", this);
            if (!alive) return;
            break;
        }
        case kEscape:
            character = 0;
            EndEditing();
            break;
        case kHome:
            character = 0;
            m_cursor = 0;
            break;
        case kEnd:
            character = 0;
            m_cursor = GetCount();
            break;
        case kRight:
            character = 0;
            if (ctrl) {
                if (m_cursor == m_selectionStart) m_selectionStart = m_selectionEnd;
                m_cursor = GetCount();
            } else {
                // Stepping back over the last selected character empties the selection: with 3..4
                // selected and the cursor at 3, the start moves to 4 and the cursor follows.
                if (m_selectionEnd - m_selectionStart == 1 && m_cursor == m_selectionStart)
                    m_selectionStart = m_selectionEnd;
                if (m_cursor < GetCount()) ++m_cursor;
            }
            if (shift) {
                m_selecting = m_extending = true;
                // The end that moves is the one the cursor is on. From 2..5 with the cursor at 5,
                // Shift+Right gives 2..6; with the cursor at 2 it gives 3..5.
                if (m_selectionEnd == m_selectionStart || m_cursor >= m_selectionEnd)
                    m_selectionEnd = m_cursor;
                else
                    m_selectionStart = m_cursor;
            }
            break;
        case kLeft:
            character = 0;
            if (ctrl) {
                if (m_cursor == m_selectionEnd) m_selectionEnd = m_selectionStart;
                m_cursor = 0;
            } else {
                if (m_selectionEnd - m_selectionStart == 1 && m_cursor == m_selectionEnd)
                    m_selectionEnd = m_selectionStart;
                if (m_cursor > 0) --m_cursor;
            }
            if (shift) {
                m_selecting = m_extending = true;
                // Mirrors the right arrow: from 2..5, Shift+Left gives 2..4 with the cursor at 5,
                // and 1..5 with it at 2.
                if (m_selectionEnd == m_selectionStart || m_selectionStart >= m_cursor)
                    m_selectionStart = m_cursor;
                else
                    m_selectionEnd = m_cursor;
            }
            break;
        default:
            if (IgnoredKey(key)) {
                character = 0;
            } else if (key == '\\' && m_maxLength > 0) {
                character = 0;
            } else if (m_maxLength > 0 && m_cursor == 0 &&
                       (key == ' ' || key == ';' || key == '=' || key == '2' || key == '3')) {
                // Only fields with a maximum length have this rule, and only for the first
                // position. It tests the key before shifting, so barring '2', '3' and ';' also
                // bars '@', '#' and ':'.
                character = 0;
            }
            break;
    }
    if (character > 0 && character < 256) {
        bool refused = m_maxLength > 0 && GetCount() >= m_maxLength;
        if ((code & (kCtrl | kAlt)) != 0) refused = true;
        char c = char(character);
        if (code & (kShift | kCapsLock)) c = Shifted(c);
        // Where char is signed, codes from 128 up turn negative here and are not typed.
        if (!refused && c > 0) InsertCharacter(c);
        if (!shift) m_selecting = false;
        m_extending = false;
    }
    // Has to come before ClampState, which would collapse a reversed pair instead of keeping the
    // range.
    if (m_selectionStart > m_selectionEnd) std::swap(m_selectionStart, m_selectionEnd);
    ClampState();
    RecomputeWindow();
}

// Covers only the visible part of the selection, in the parent's coordinates; Draw adds the
// parent's screen position. With 10-pixel cells, a window starting at 2 and 0..4 selected, the
// rectangle starts at the field's left edge and is 20 wide.
void StandardInputText::UpdateSelectionRect() {
    const Rect2f r = GetLocalRect();
    const float line = WidgetLineHeight(GetFont());
    const int start = std::max(m_selectionStart, m_firstVisible);
    const int end = std::min(m_selectionEnd, m_lastVisible);
    m_selectionRect.x = r.x + WidthOf(m_firstVisible, start);
    m_selectionRect.width = end > start ? WidthOf(start, end) : 0.0f;
    m_selectionRect.y = r.y + (r.height - line) / 2.0f;
    m_selectionRect.height = line;
}

void StandardInputText::Update(float dt) {
    LSafePointer<StandardComponent> alive(this);
    StandardComponent::Update(dt);
    if (!alive) return;
    if (m_editing) {
        static UINamedControl s_key("key");
        // The control's value is written through the pointer, hence the cast: zeroing it is how
        // the key is consumed.
        if (int32_t* key = const_cast<int32_t*>(s_key.Get()); key && *key != 0) {
            const int32_t code = *key;
            // Taken: no other widget sees the key.
            *key = 0;
            HandleKey(code);
            if (!alive) return;
        }
    }
    if (IsUnderCursorContainer()) {
        const UIFrameworkState& state = GetUIFrameworkState();
        const Rect2f screen = GetScreenRect();
        const float x = float(int(float(state.cursorX) - screen.x));
        const bool over = IsCursorOver();
        static UINamedControl s_leftClick("left_click"), s_leftDoubleClick("left_double_click"),
            s_leftHold("left_hold");
        // The order of these branches matters: a click both starts editing and places the cursor,
        // while double click and hold act only on a field that is already editing.
        if (over && s_leftClick.Active()) {
            BeginEditing();
            m_selecting = false;
            m_cursor = m_selectionStart = m_selectionEnd = HitIndex(x);
        } else if (over && s_leftDoubleClick.Active() && m_editing) {
            m_selecting = true;
            m_selectionStart = 0;
            m_selectionEnd = m_cursor = GetCount();
        } else if (over && s_leftHold.Active() && m_editing) {
            DragSelection(x);
        } else if (!over && s_leftClick.Active()) {
            m_selecting = false;
            EndEditing();
            if (!alive) return;
        } else if (!over && s_leftHold.Active() && m_editing) {
            // A drag goes on when the pointer leaves the field; HitIndex then yields the first or
            // last visible index.
            DragSelection(x);
        }
    }
    // Runs after key and mouse handling, and before the rectangle, which is measured from
    // m_firstVisible.
    RecomputeWindow();
    UpdateSelectionRect();
}

void StandardInputText::Draw() {
    if (!IsShownInTree()) return;
    if (!m_label.empty())
        DrawWidgetText(LocalizeKey(m_label.c_str()),
                       m_parent ? m_parent->LocalToScreen(m_labelRect) : m_labelRect, m_labelJustify,
                       m_labelColor, 1.0f, m_labelFont, false);
    const Rect2f screen = GetScreenRect();
    const Rect2f parentScreen = ParentScreenRect();
    auto fill = [](const Rect2f& r, const Quarn3D_Color& color) {
        const Rect2f v = ToViewportRect(r);
        if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get(); engine && engine->m_device)
            engine->m_device->FillRect(Quarn3D_Rect{v.x, v.y, v.width, v.height}, color, 1.0f);
    };
    fill(screen, m_textBackColor);
    ClampState();
    const bool hasSelection = m_selectionEnd > m_selectionStart;
    if (hasSelection) {
        fill(Rect2f(m_selectionRect.x + parentScreen.x, m_selectionRect.y + parentScreen.y,
                    m_selectionRect.width, m_selectionRect.height),
             m_selectBackColor);
    } else {
        // An empty selection is moved to the cursor on each draw. The Shift+arrow code relies on
        // this: with both ends at 3, Shift+Right moves the cursor to 4 and sets only the end,
        // selecting 3..4.
        m_selectionStart = m_selectionEnd = m_cursor;
    }
    auto run = [this](int from, int to) {
        std::string s;
        for (int i = std::max(from, 0); i < std::min(to, GetCount()); ++i)
            s += m_passwordMarker == 1 ? kPasswordMask : m_cells[size_t(i)].character;
        return s;
    };
    const int selStart = std::clamp(m_selectionStart, m_firstVisible, m_lastVisible);
    const int selEnd = std::clamp(m_selectionEnd, m_firstVisible, m_lastVisible);
    float x = screen.x;
    // The visible text is drawn as up to three runs: before, inside and after the selection. A
    // window of 0..10 with 3..6 selected gives 0..3, 3..6 and 6..10. With no selection the middle
    // run is empty and the outer two share a colour.
    const struct {
        int from, to;
        const Quarn3D_Color* color;
    } runs[3] = {{m_firstVisible, selStart, &m_textForeColor},
                 {selStart, selEnd, &m_selectForeColor},
                 {selEnd, m_lastVisible, &m_textForeColor}};
    for (const auto& r : runs) {
        const std::string text = run(r.from, r.to);
        if (!text.empty())
            DrawWidgetText(text.c_str(), Rect2f(x, screen.y, screen.width, screen.height),
                           JUSTIFY_CENTER_LEFT, *r.color, 1.0f, GetFont(), false);
        x += WidthOf(r.from, r.to);
    }
    // Bit 0x100 of the millisecond clock flips every 256 ms, giving equal times on and off.
    const bool blinkOn = (plat::ClockMilliseconds() & 0x100) != 0;
    if (m_editing && blinkOn && (m_cursor == m_selectionStart || m_cursor == m_selectionEnd)) {
        const float caretX = screen.x + WidthOf(m_firstVisible, m_cursor) - 3.0f;
        DrawWidgetText("|", Rect2f(caretX, screen.y, screen.width, screen.height), JUSTIFY_CENTER_LEFT,
                       hasSelection ? m_selectForeColor : m_textForeColor, 1.0f, GetFont(), false);
    }
}

// Returns the smallest rectangle around both field and label. A field at x 100, 200 wide, with a
// label at x 20, 70 wide, gives x 20 and width 280. Without a label it is the field's own region.
Rect2f StandardInputText::GetRegion() const {
    Rect2f r = StandardComponent::GetRegion();
    if (m_label.empty()) return r;
    const float x0 = std::min(r.x, m_labelRect.x), y0 = std::min(r.y, m_labelRect.y);
    const float x1 = std::max(r.x + r.width, m_labelRect.x + m_labelRect.width);
    const float y1 = std::max(r.y + r.height, m_labelRect.y + m_labelRect.height);
    return Rect2f(x0, y0, x1 - x0, y1 - y0);
}

void StandardInputText::MoveBy(float dx, float dy) {
    StandardComponent::MoveBy(dx, dy);
    // The label's rectangle is kept in the parent's coordinates, not the field's, so it has to be
    // moved along.
    m_labelRect.x += dx;
    m_labelRect.y += dy;
}

const char* StandardInputText::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeStringKey("Label", "The label", m_label);
    describer.DescribeFont("LabelFont", "The label font");
    return "StandardInputText";
}

void StandardInputText::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    // Colours are set to defaults first, so one missing from the XML does not keep a value from an
    // earlier read.
    m_labelColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    m_textBackColor = Quarn3D_Color(0.5f, 0.5f, 0.5f);
    m_textForeColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    m_selectBackColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    m_selectForeColor = Quarn3D_Color(0.0f, 0.0f, 0.0f);
    bool hasLabelRect = false;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        ReadXmlColor(p->FindChildElement("LabelColor"), m_labelColor);
        m_label = p->GetAttribute("label", "");
        m_labelFont = FindFontByName(p->GetAttribute("labelFont", ""));
        m_labelJustify = ParseJustification(p->GetAttribute("labelAlign", "CENTER"), m_labelJustify);
        hasLabelRect = ReadXmlRect(p->FindChildElement("LabelRect"), m_labelRect);
        ReadXmlColor(p->FindChildElement("TextBackColor"), m_textBackColor);
        ReadXmlColor(p->FindChildElement("TextForeColor"), m_textForeColor);
        ReadXmlColor(p->FindChildElement("SelectBackColor"), m_selectBackColor);
        ReadXmlColor(p->FindChildElement("SelectForeColor"), m_selectForeColor);
    }
    StandardComponent::ReadProperties(element);
    // Comes after the base class has read the region. The call is qualified because this class's
    // own GetRegion would merge in the old label rectangle.
    if (!hasLabelRect) m_labelRect = StandardComponent::GetRegion();
}

bool StandardInputText::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_TEXT)) return OnSetText(event);
    if (IsUIMessage(event, UIMSG_SEND_TEXT_MESSAGE)) return OnSendTextMessage(event);
    return StandardComponent::HandleEvent(event);
}

bool StandardInputText::OnSetText(UIEvent* event) {
    LStr value;
    event->GetString(value, "val");
    Clear();
    SetText(value.c_str());
    return true;
}

bool StandardInputText::OnSendTextMessage(UIEvent* event) {
    // Copied, because GetText's buffer is rewritten by the next GetText call, which could come
    // while the message is being sent.
    const std::string text = GetText();
    SendTextMessage(this, event, text.c_str());
    return true;
}
