/*
 * Scrolls by moving one inner container, which holds the child components, to minus the current
 * offset; text lines are kept apart and shifted by the same offset when drawn. Changes to the
 * region or its content go through ComputeContent, which measures the extents, decides which bars
 * show and ends in ComputeBars for the track and thumb rectangles. Requests to scroll meet in
 * SetTarget, and Update then moves m_current towards m_target, reads the mouse and rebuilds the
 * bars for Draw. Tracks and thumbs are in the parent's coordinates, while text lines are in those
 * of the content.
 */
#include "ui/StandardScrollRegion.h"

#include <algorithm>
#include <cmath>

#include "core/LXML.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardSprite.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Distance the target moves per unit of wheel value: a value of 100 moves it by 30.
constexpr float kWheelScale = 0.3f;

// Null when there is no database or no name, which Draw answers with a plain grey track. The cast
// relies on asking FindElement for the sprite type.
Quarn3D_Sprite* FindBarSprite(const std::string& name) {
    Quarn3D_Database* database = GetInterfaceSpriteDatabase();
    if (!database || name.empty()) return nullptr;
    return static_cast<Quarn3D_Sprite*>(database->FindElement(name.c_str(), QUARN3D_ELEMENT_SPRITE));
}

// Towards target by at most step, landing on it.
float Approach(float current, float target, float step) {
    // With a step of 8, going from 0 to 20 gives 8, 16, then 20, because the 4 left is less than a
    // step. Without this test the value would swing around the target.
    if (std::fabs(target - current) < step) return target;
    return current + (target > current ? step : -step);
}

}  // namespace

// The base class's AppendChild is named explicitly because this class's override forwards to
// m_contentContainer, which would then be added to itself.
StandardScrollRegion::StandardScrollRegion(StandardContainer* parent)
    : StandardContainer(parent), m_contentContainer(new StandardContainer(this)) {
    StandardContainer::AppendChild(m_contentContainer);
    m_contentContainer->SetName("Content");
    m_clipChildren = true;
    m_regionWriteStores = false;  // every write lays the content out again
    const Rect2f r = GetRegion();
    m_view = Vector2(r.width, r.height);
}

// The base call comes first because ComputeContent reads the new rectangle, and m_current is
// zeroed before it because ComputeBars places the thumbs from it.
void StandardScrollRegion::SetRegion(const Rect2f& rect) {
    StandardContainer::SetRegion(rect);
    m_current = Vector2(0.0f, 0.0f);
    ComputeContent();
    m_nextLineY = 1.0f;
}

void StandardScrollRegion::SetLayoutRegion(const UIRegion& region) {
    StandardContainer::SetLayoutRegion(region);
    ComputeContent();
}
// Moving the region matters as much as resizing it: the bar rectangles include the region's own
// position, so they would stay behind without a new computation.
void StandardScrollRegion::SetX(float value) {
    StandardContainer::SetX(value);
    ComputeContent();
}
void StandardScrollRegion::SetY(float value) {
    StandardContainer::SetY(value);
    ComputeContent();
}
void StandardScrollRegion::SetWidth(float value) {
    StandardContainer::SetWidth(value);
    ComputeContent();
}
void StandardScrollRegion::SetHeight(float value) {
    StandardContainer::SetHeight(value);
    ComputeContent();
}

// The child lands in the inner container, so its position counts from the content's corner and
// scrolls with it. A null child changes nothing and returns null.
StandardComponent* StandardScrollRegion::AppendChild(StandardComponent* child) {
    if (!child) return nullptr;
    m_contentContainer->AppendChild(child);
    ComputeContent();
    return child;
}

// Empties the inner container but keeps the container itself, which the other methods use without
// a check. Offsets and the text position go back to the start so that new content begins at the
// top.
void StandardScrollRegion::DetachAllChildren() {
    m_contentContainer->DetachAllChildren();
    m_lines.clear();
    m_content = Vector2(0.0f, 0.0f);
    m_current = m_target = Vector2(0.0f, 0.0f);
    m_nextLineY = 1.0f;
    ComputeContent();
}

// The three layout calls are forwarded because the components to arrange are children of the inner
// container; the extents have to be measured again afterwards.
void StandardScrollRegion::LayoutChildrenVertical(float margin) {
    m_contentContainer->LayoutChildrenVertical(margin);
    ComputeContent();
}
void StandardScrollRegion::LayoutChildrenHorizontal(float margin) {
    m_contentContainer->LayoutChildrenHorizontal(margin);
    ComputeContent();
}
void StandardScrollRegion::LayoutChildrenFromRight(float margin) {
    m_contentContainer->LayoutChildrenFromRight(margin);
    ComputeContent();
}

// Takes the furthest right and bottom edges of children and text lines as the content size, never
// below 0, then settles the bars. Run it after a change to either, since the view size, scroll
// limits and thumbs derive from its results.
void StandardScrollRegion::ComputeContent() {
    float w = 0.0f, h = 0.0f;
    for (int i = 0; i < m_contentContainer->GetChildCount(); ++i) {
        const Rect2f r = m_contentContainer->GetChild(i)->GetRegion();
        w = std::max(w, r.x + r.width);
        h = std::max(h, r.y + r.height);
    }
    for (const TextLine& line : m_lines) {
        w = std::max(w, line.rect.width);
        h = std::max(h, line.rect.y + line.rect.height);
    }
    m_content = Vector2(w, h);
    UIRegion content = m_contentContainer->GetLayoutRegion();
    content.width = w;
    content.height = h;
    content.widthMode = content.heightMode = UIREGION_LEN;
    m_contentContainer->SetLayoutRegion(content);
    const Rect2f r = GetLocalRect();
    // A region thinner than its bars has an empty view, never a negative one.
    const float narrow = std::max(0.0f, r.width - float(m_sliderWidth));
    const float low = std::max(0.0f, r.height - float(m_sliderWidth));
    m_view = Vector2(r.width, r.height);
    // Each bar takes space from the other axis, so one can force the other. With a 200 by 100
    // region, bars of 32 and content of 210 by 90, the height fits at first; the width does not,
    // so the horizontal bar cuts the view to 68 high. As 90 no longer fits, the vertical bar shows
    // too and the view becomes 168 by 68.
    m_vShown = m_content.y > m_view.y;
    if (m_vShown) m_view.x = narrow;
    if (m_content.x > m_view.x) {
        m_hShown = true;
        m_view.y = low;
        if (m_view.y < m_content.y) {
            m_vShown = true;
            m_view.x = narrow;
        }
    } else {
        m_hShown = false;
    }
    ComputeBars();
}

// Rectangles of a hidden bar keep their old values, so check m_vShown or m_hShown before using
// them.
void StandardScrollRegion::ComputeBars() {
    const Rect2f r = GetLocalRect();
    const float bar = float(m_sliderWidth);
    // A track no longer than its thumb has no travel: nothing to drag.
    auto ratio = [](float contentSpan, float travel) {
        return travel > 0.0f ? std::fabs(contentSpan / travel) : 0.0f;
    };
    auto position = [](float travel, float current, float overflow) {
        return overflow > 0.0f ? travel * (current / overflow) : 0.0f;
    };
    if (m_vShown) {
        m_vTrack = Rect2f(r.x + r.width - bar, r.y, bar, r.height - (m_hShown ? bar : 0.0f));
        // The thumb takes the visible share of the track but never less than its two end pieces.
        // With a track and view of 100, content of 400 and ends of 10, it is 25 long and has 75 of
        // travel. The overflow of 300 gives a ratio of 4 content units per unit of thumb movement,
        // and an offset of 150 puts the thumb 37.5 down the track.
        const float h = std::max(m_content.y > 0.0f ? m_vTrack.height * m_view.y / m_content.y : 0.0f,
                                 2.0f * m_vEndHeight);
        const float travel = m_vTrack.height - h;
        m_vRatio = ratio(m_content.y - m_view.y, travel);
        m_vThumb = Rect2f(m_vTrack.x, position(travel, m_current.y, m_content.y - m_view.y) + r.y,
                          m_vTrack.width, h);
    }
    if (m_hShown) {
        m_hTrack = Rect2f(r.x, r.y + r.height - bar, r.width - (m_vShown ? bar : 0.0f), bar);
        const float w =
            std::max(m_content.x > 0.0f ? m_hTrack.width * m_view.x / m_content.x : 0.0f, 2.0f * m_hEndWidth);
        const float travel = m_hTrack.width - w;
        m_hRatio = ratio(m_content.x - m_view.x, travel);
        m_hThumb = Rect2f(position(travel, m_current.x, m_content.x - m_view.x) + r.x, m_hTrack.y, w,
                          m_hTrack.height);
    }
}

// Limits apply to an axis while its bar shows: with content of 400 and a view of 100, a target of
// 350 becomes 300. A snap copies the target before the limits, and ClampCurrent brings the copy
// into range during Update.
void StandardScrollRegion::SetTarget(float x, float y, bool snap) {
    // A non-finite target (from a layout's numbers) would poison the view.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    m_target = Vector2(x, y);
    if (snap) m_current = m_target;
    if (m_vShown) {
        m_target.y = std::max(m_target.y, 0.0f);
        m_target.y = std::min(m_target.y, std::max(0.0f, m_content.y - m_view.y));
    }
    if (m_hShown) {
        m_target.x = std::max(m_target.x, 0.0f);
        m_target.x = std::min(m_target.x, std::max(0.0f, m_content.x - m_view.x));
    }
}

// The inner max keeps the upper bound from dropping below 0, since std::clamp is undefined when
// its bounds are reversed.
void StandardScrollRegion::ClampCurrent() {
    if (m_vShown) m_current.y = std::clamp(m_current.y, 0.0f, std::max(0.0f, m_content.y - m_view.y));
    if (m_hShown) m_current.x = std::clamp(m_current.x, 0.0f, std::max(0.0f, m_content.x - m_view.x));
}

// Cuts the text into lines by measured width and stacks them below earlier ones through
// m_nextLineY. Lines are broken once, at the width the region has now.
void StandardScrollRegion::AddText(const char* text) {
    if (!text) return;
    const float width = GetLocalRect().width;
    const float lineHeight = WidgetLineHeight(nullptr);
    auto add = [this, width, lineHeight](const std::string& line) {
        m_lines.push_back(TextLine{line, Rect2f(1.0f, m_nextLineY, width - 1.0f, lineHeight)});
        m_nextLineY += lineHeight;
    };
    std::string rest = text;
    while (!rest.empty() && MeasureWidgetText(rest.c_str(), nullptr) > width) {
        float sum = 0.0f;
        size_t over = 0;
        for (; over < rest.size(); ++over) {
            // Widths are summed one character at a time and truncated at each step. For a width of
            // 100 and characters of 9.5, each adds 9, the twelfth passes the limit at 108, so over
            // is 11 and the line takes 9 characters.
            sum = std::trunc(sum + MeasureWidgetText(std::string(1, rest[over]).c_str(), nullptr));
            if (sum > width) break;
        }
        // Two characters early; every line takes at least one, so a very
        // narrow region still ends.
        const size_t take = over > 2 ? over - 2 : 1;
        add(rest.substr(0, take));
        rest.erase(0, take);
    }
    if (!rest.empty()) add(rest);
    ComputeContent();
    // The content height lies past the last valid offset, so SetTarget cuts it to the bottom and
    // the view glides to the newest line.
    if (m_vShown) SetTargetY(m_content.y, false);
}

bool StandardScrollRegion::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SCROLL_TO)) return OnScrollTo(event);
    return StandardContainer::HandleEvent(event);
}

// Moves the target so that the given rectangle, in content coordinates, comes into view; an axis
// already in view stays put. With force the view jumps there instead of gliding.
bool StandardScrollRegion::OnScrollTo(UIEvent* event) {
    Rect2f rect(0.0f, 0.0f, 0.0f, 0.0f);
    event->GetFloat(rect.x, "x");
    event->GetFloat(rect.y, "y");
    event->GetFloat(rect.width, "w");
    event->GetFloat(rect.height, "h");
    bool force = false;
    event->GetBool(force, "force");
    // The tests use the values from before the call, while SetTarget is passed the live m_target
    // for the other axis, so a horizontal move survives a vertical one. With a view 100 wide at
    // 50, a rectangle from 170 to 200 sets the horizontal target to 100.
    const Vector2 target = m_target, view = m_view;
    if (rect.x < target.x) SetTarget(rect.x, m_target.y, force);
    if (rect.x + rect.width > view.x + target.x) SetTarget(rect.x + rect.width - view.x, m_target.y, force);
    if (rect.y < target.y) SetTarget(m_target.x, rect.y, force);
    if (rect.y + rect.height > view.y + target.y) SetTarget(m_target.x, rect.y, force);
    const auto* sender = static_cast<const StandardComponent*>(event->GetContext());
    const int count = m_contentContainer->GetChildCount();
    // Reports where the sender stands among the children, whether or not the view had to move. The
    // last child is tested first, so a single child counts as the last item. A sender that is not
    // a direct child of the content is reported as a middle item.
    if (sender && count > 0) {
        if (sender == m_contentContainer->GetChild(count - 1))
            FireEvent("LastItem", this);
        else if (sender == m_contentContainer->GetChild(0))
            FireEvent("FirstItem", this);
        else
            FireEvent("MiddleItem", this);
    }
    return true;
}

// Moves the view and places the content before the children update, so they work with this frame's
// positions; mouse input comes afterwards and changes the target.
void StandardScrollRegion::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    const float step = dt * m_scrollSpeed;
    m_current.x = Approach(m_current.x, m_target.x, step);
    m_current.y = Approach(m_current.y, m_target.y, step);
    UIRegion content = m_contentContainer->GetLayoutRegion();
    content.x = -m_current.x;
    content.y = -m_current.y;
    m_contentContainer->SetLayoutRegion(content);
    StandardContainer::Update(dt);
    // Updating the children can run code that destroys this region, so no member may be touched
    // before this check.
    if (!self) return;
    const Rect2f parent = ParentScreenRect();
    const UIFrameworkState& s = GetUIFrameworkState();
    const Vector2 cursor(float(s.cursorX) - parent.x, float(s.cursorY) - parent.y);
    static UINamedControl s_leftClick("left_click"), s_leftHold("left_hold"), s_wheel("mouse_wheel");
    const bool hold = s_leftHold.Active();
    if (IsCursorOver() && IsUnderCursorContainer()) {
        // m_dragState is 1 while the vertical thumb is dragged, 2 for the horizontal one and 3
        // when idle. Starting a drag needs the cursor over the region, but continuing one does
        // not, because the movement is applied outside this block.
        if (hold && m_dragState == 3) {
            if (m_vShown && m_vThumb.Contains(cursor))
                m_dragState = 1;
            else if (m_hShown && m_hThumb.Contains(cursor))
                m_dragState = 2;
        }
        // A positive wheel value scrolls towards the top. The wheel acts on the vertical axis
        // alone.
        const int32_t* wheel = s_wheel.Get();
        if (wheel && *wheel != 0 && m_vShown)
            SetTarget(m_target.x, m_target.y - float(*wheel) * kWheelScale, false);
        if (s_leftClick.Active()) {
            if (m_vShown && m_vTrack.Contains(cursor) && !m_vThumb.Contains(cursor)) {
                if (cursor.y < m_vThumb.y)
                    SetTargetY(m_target.y - m_view.y * 0.5f, false);
                else if (cursor.y >= m_vThumb.y + m_vThumb.height)
                    SetTargetY(m_target.y + m_view.y * 0.5f, false);
            } else if (m_hShown && m_hTrack.Contains(cursor) && !m_hThumb.Contains(cursor)) {
                if (cursor.x < m_hThumb.x)
                    SetTargetX(m_target.x - m_view.x * 0.5f, false);
                else if (cursor.x >= m_hThumb.x + m_hThumb.width)
                    SetTargetX(m_target.x + m_view.x * 0.5f, false);
            }
        }
    }
    // Adds the cursor's movement since the last update, times the ratio: 5 down at a ratio of 4
    // scrolls 20. Snapping keeps the thumb under the cursor instead of letting it trail at the
    // scroll speed.
    if (m_dragState == 1 && m_vShown)
        SetTarget(m_target.x, m_target.y - (m_lastCursor.y - cursor.y) * m_vRatio, true);
    else if (m_dragState == 2 && m_hShown)
        SetTarget(m_target.x - (m_lastCursor.x - cursor.x) * m_hRatio, m_target.y, true);
    // Tested after the movement, so the frame in which the button is released still counts.
    if ((m_dragState == 1 || m_dragState == 2) && !hold) m_dragState = 3;
    // A snap may have left m_current out of range, so it is clamped before the thumbs are placed
    // from it.
    ClampCurrent();
    ComputeBars();
    m_lastCursor = cursor;
}

// Looks the sprites up once per database generation, and a failed lookup is also kept until the
// next one. Setting m_barsGeneration to -1 forces a new lookup after the names change.
void StandardScrollRegion::ResolveBars() {
    const int generation = GetInterfaceSpriteDatabaseGeneration();
    if (generation == m_barsGeneration) return;
    m_barsGeneration = generation;
    m_hBar = FindBarSprite(m_hBarName);
    m_vBar = FindBarSprite(m_vBarName);
}

void StandardScrollRegion::Draw() {
    if (!IsShownInTree()) return;
    StandardContainer::Draw();
    const Rect2f view = LocalToScreen(Rect2f(0.0f, 0.0f, m_view.x, m_view.y));
    // The text lines: the default font, white, only those inside the view.
    for (const TextLine& line : m_lines) {
        const float y = line.rect.y - m_current.y;
        if (y < 0.0f || y + line.rect.height > m_view.y + 0.5f) continue;
        const Rect2f r(view.x + line.rect.x - m_current.x, view.y + y, std::min(line.rect.width, m_view.x),
                       line.rect.height);
        DrawWidgetText(line.text.c_str(), r, JUSTIFY_TOP_LEFT, Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f, nullptr,
                       false);
    }
    if (!m_showScrollBars || !m_parent) return;
    ResolveBars();
    const Quarn3D_Color white(1.0f, 1.0f, 1.0f), grey(0.5f, 0.5f, 0.5f);
    const Rect2f origin = m_parent->GetScreenRect();
    auto screen = [&origin](float x, float y, float w, float h) {
        return Rect2f(origin.x + x, origin.y + y, w, h);
    };
    auto track = [&](Quarn3D_Sprite* sprite, const Rect2f& t) {
        if (!sprite) {
            m_parent->DrawRect(t, grey, 1.0f, false);
            return;
        }
        const Rect2f r = ToSpriteRect(screen(t.x, t.y, t.width, t.height));
        sprite->SetColor(white);
        sprite->Draw(r.x, r.y, 0.0f, r.width, r.height);
    };
    const float bar = float(m_sliderWidth);
    if (m_vShown) {
        const Rect2f& t = m_vThumb;
        const float end = float(m_vEndHeight);
        track(m_vBar, m_vTrack);
        DrawSpriteStateInRect(m_top, screen(t.x, t.y, bar, end), white, 1.0f);
        DrawSpriteStateInRect(m_bottom, screen(t.x, t.y + t.height - end, bar, end), white, 1.0f);
        // At its minimum length the thumb consists of the two end pieces alone, leaving no room
        // for a middle.
        if (2.0f * end < t.height)
            DrawSpriteStateInRect(m_middle, screen(t.x, t.y + end, t.width, t.height - 2.0f * end), white,
                                  1.0f);
    }
    if (m_hShown) {
        const Rect2f& t = m_hThumb;
        const float end = float(m_hEndWidth);
        track(m_hBar, m_hTrack);
        // The vertical artwork turned a quarter: its width and height swap.
        auto turned = [&](SpriteState& state, float x, float y, float w, float h) {
            // The rectangle with swapped sides keeps the centre of the wanted one, so a quarter
            // turn about that centre covers it. For 60 by 20 at (100, 200) it is 20 by 60 at (120,
            // 180), both centred on (130, 210).
            DrawSpriteStateInRect(state, screen(x + (w - h) / 2.0f, y + (h - w) / 2.0f, h, w), white, 1.0f,
                                  -kPi / 2.0f);
        };
        turned(m_top, t.x, t.y, end, bar);
        turned(m_bottom, t.x + t.width - end, t.y, end, bar);
        if (2.0f * end < t.width) turned(m_middle, t.x + end, t.y, t.width - 2.0f * end, t.height);
    }
}

const char* StandardScrollRegion::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeInt("SliderBarWidth", "Width of the slider bars.", m_sliderWidth);
    describer.DescribeSprite("HorizBarSprite", "Sprite for the horizontal bar", m_hBarName);
    describer.DescribeInt("HorizSliderSpriteEndsWidth", "How wide are the left and right slider sprites",
                          m_hEndWidth);
    describer.DescribeSprite("VertBarSprite", "Sprite for the vertical bar", m_vBarName);
    describer.DescribeInt("VertSliderSpriteEndsHeight", "How tall are the top and bottom slider sprites",
                          m_vEndHeight);
    // The bar names may have changed above, so the cached sprites are dropped.
    m_barsGeneration = -1;
    return "Standard Slider Region";
}

// Bar and end sizes fall back to 32 even without a Properties element, whereas the scroll speed
// and bar visibility keep their current values. A region that never reads properties starts with a
// slider width of 0, so its bars take no space from the view.
void StandardScrollRegion::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    const LXMLElement* p = element->FindChildElement("Properties");
    m_sliderWidth = p ? p->GetAttributeInt("sliderWidth", 32) : 32;
    m_hEndWidth = p ? p->GetAttributeInt("hEndWidth", 32) : 32;
    m_vEndHeight = p ? p->GetAttributeInt("vEndHeight", 32) : 32;
    if (p) {
        m_scrollSpeed = p->GetAttributeFloat("scrollSpeed", m_scrollSpeed);
        m_hBarName = p->GetAttribute("hBar", "");
        m_vBarName = p->GetAttribute("vBar", "");
        ReadXmlSpriteState(p->FindChildElement("Top"), m_top);
        ReadXmlSpriteState(p->FindChildElement("Middle"), m_middle);
        ReadXmlSpriteState(p->FindChildElement("Bottom"), m_bottom);
        m_showScrollBars = p->GetAttributeBool("showScrollBars", m_showScrollBars);
    }
    m_barsGeneration = -1;
    // Must follow the reads above, because the slider width and end sizes shape the view and the
    // thumbs.
    ComputeContent();
}
