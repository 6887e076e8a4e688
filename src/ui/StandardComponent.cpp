/*
 * Carries the shared behaviour of interface elements: placement, hover and tooltips, named
 * triggers, layout reading and game-pad navigation. A container opens a UIParentScope around its
 * children's updates, so Update can resolve a child against one kept rectangle; a layout change
 * raises a stamp that ends the scope, and callers then walk up the parent chain. FireEvent hands a
 * trigger's events to HandleEvent, which may clear the trigger or delete the component, so shared
 * lists, safe pointers and stack guards cover those calls. ReadProperties fills the same members
 * from XML and may run again over values already set.
 */
#include "ui/StandardComponent.h"

#include "ui/CursorInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "audio/AudioSound.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Sprite.h"
#include "services/Localized_Strings.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

LCONFIG_DEFINE_INT(cfg_ComponentDebugDraw, 0, true);

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Shared by all UIMessageDepthGuard objects: the number of guards alive now, and whether the chain
// they form has already been refused.
int g_messageDepth = 0;
bool g_messageChainRefused = false;

// strncpy writes no terminator when the text fills the buffer, so the last byte is set by hand. A
// six-byte direction keeps five characters, just enough for "right". Null text becomes an empty
// string.
void CopyCut(char* out, size_t size, const char* text) {
    std::strncpy(out, text ? text : "", size - 1);
    out[size - 1] = '\0';
}

// atan2 gives angles from -pi to pi; negative ones are turned up by a full circle so that
// DirectionName can compare against rising bounds. Screen y grows downward: (0, -1) gives -pi/2,
// becomes 3pi/2 and is named "up".
float DirectionAngle(const Vector2& d) {
    float angle = std::atan2(d.y, d.x);
    if (angle < 0.0f) angle += 2.0f * kPi;
    return angle;
}

// Each quarter leaves out its lower bound and includes its upper one, so a diagonal belongs to
// exactly one direction. The "right" quarter spans the jump from 2pi back to 0 and is therefore
// what remains after the other three.
const char* DirectionName(float angle) {
    if (angle > kPi / 4.0f && angle <= 3.0f * kPi / 4.0f) return "down";
    if (angle > 3.0f * kPi / 4.0f && angle <= 5.0f * kPi / 4.0f) return "left";
    if (angle > 5.0f * kPi / 4.0f && angle <= 7.0f * kPi / 4.0f) return "up";
    return "right";
}

}  // namespace

namespace ui_detail {
int nowHolds = 0;
float heldNow = 0.0f;
}  // namespace ui_detail

float UINowFromTicks() { return float(LTimeMilliseconds()) * 0.001f; }

UIUpdateNow::UIUpdateNow() {
    // Only the outermost holder reads the clock; nested ones just raise the count. The held value
    // needs no reset at the end, because UINow ignores it once the count is back at zero.
    if (ui_detail::nowHolds++ == 0) ui_detail::heldNow = UINowFromTicks();
}

UIUpdateNow::~UIUpdateNow() { --ui_detail::nowHolds; }

// Head of a stack of scopes linked through m_outer. Scopes must end in the reverse order of their
// creation, as stack objects do, since each destructor puts its outer scope back.
const UIParentScope* UIParentScope::s_innermost = nullptr;
uint32_t UIParentScope::s_layoutStamp = 0;

constinit thread_local const UIAliveGuard* UIAliveGuard::s_innermost = nullptr;

// Besides the results for the children, this keeps a copy of each input they depend on: the layout
// stamp, the enabled flag, the cursor container and the interface screen. Holds() compares these
// copies with the live values. The enabled flag is kept by address, so it must outlive any check
// made while the container is alive.
UIParentScope::UIParentScope(StandardContainer* container, const bool& enabled)
    : m_containerPointer(container),
      m_container(container),
      m_state(&GetUIFrameworkState()),
      m_enabledFlag(&enabled),
      m_enabled(enabled),
      m_cursorContainer(m_state->cursorContainer.Get()),
      m_screen(m_state->screenRect),
      m_stamp(s_layoutStamp),
      m_outer(s_innermost) {
    // Taken before this scope is innermost: through the parent's scope.
    rect = container->GetScreenRect();
    enabledInTree = container->IsEnabledInTree();
    // The walk starts at the container itself, so a container that is the cursor container counts
    // as holding it. With no cursor container the loop ends at once and the flag stays false.
    for (const StandardComponent* c = container; c && m_cursorContainer; c = c->m_parent)
        if (c == m_cursorContainer) holdsCursorContainer = true;
    s_innermost = this;
}

UIParentScope::~UIParentScope() { s_innermost = m_outer; }

UIMessageDepthGuard::UIMessageDepthGuard() {
    // The level is counted even when refused, because the destructor lowers it in either case.
    // With a limit of 64 the 65th nested guard is refused and sets the flag; from then on new
    // guards are refused even at depth 10, until the outermost one ends. That stops a looping
    // layout from branching again on its way back.
    ++g_messageDepth;
    m_allowed = !g_messageChainRefused && g_messageDepth <= kMaxUIMessageDepth;
    if (!m_allowed && !g_messageChainRefused) {
        g_messageChainRefused = true;
        LLOG_WARN(LogInterface(), "UI message chain deeper than %d refused\n", kMaxUIMessageDepth);
    }
}

UIMessageDepthGuard::~UIMessageDepthGuard() {
    if (--g_messageDepth == 0) g_messageChainRefused = false;
}

void UIEventHandler::OnMessage(MsgListenerListElement*, void* payload) {
    if (payload) HandleEvent(static_cast<UIEvent*>(payload));
}

// ---------------------------------------------------------------------------

StandardComponent::TriggerList::~TriggerList() {
    for (UIEvent* e : events) delete e;
    for (UIEvent* e : retired) delete e;
}

void StandardComponent::TriggerList::Clear() {
    // A firing may be inside the handler of one of these events, so they are parked in retired and
    // deleted by FireEvent when the last firing of this list ends. Emptying events also stops the
    // loop of that firing.
    if (firing > 0) {
        retired.insert(retired.end(), events.begin(), events.end());
    } else {
        for (UIEvent* e : events) delete e;
    }
    events.clear();
}

StandardComponent::StandardComponent(StandardContainer* parent) : m_parent(parent) {}

StandardComponent::~StandardComponent() {
    // Stack guards naming this component are cleared first, so a caller further up, such as Update
    // after an animation step, sees that it must not touch the object. The layout stamp then ends
    // parent scopes taken earlier. A trigger list that is still firing survives ClearTrigger,
    // because the firing holds its own shared pointer.
    UIAliveGuard::Ended(this);
    UILayoutChanged();
    UIFrameworkState& state = GetUIFrameworkState();
    if (state.highlightOwner.Get() == this) state.highlightOwner = nullptr;
    ClearTrigger(nullptr);
    ClearAnimations();
}

void StandardComponent::SetParent(StandardContainer* parent) {
    // Waking comes before the parent changes: LeaveRest asks m_parent for the hover start, and
    // only the container that was resting this component can answer.
    WakeFromRest();
    m_parent = parent;
    UILayoutChanged();
}

void StandardComponent::LeaveRest() {
    m_resting = false;
    if (m_parent) m_hoverStart = m_parent->LeaveRestOf(this);
}

// While resting, the stored start is out of date, since the skipped updates would have moved it
// on. The container's value stands in for it.
float StandardComponent::GetHoverStart() const {
    return m_resting && m_parent ? m_parent->GetRestNow() : m_hoverStart;
}

void StandardComponent::GetShortTooltip(LStr& out) {
    if (!m_shortTooltipKey.empty()) out.Append(LocalizedText(m_shortTooltipKey.c_str()));
}

void StandardComponent::GetVerboseTooltip(LStr& out) {
    // With no verbose key the short text is used, through the virtual call, so a class that
    // overrides GetShortTooltip supplies both.
    if (m_verboseTooltipKey.empty()) {
        GetShortTooltip(out);
        return;
    }
    out.Append(LocalizedText(m_verboseTooltipKey.c_str()));
}

void StandardComponent::GetTooltipRect(Rect2f& out) {
    if (m_useParentTTRect && m_parent) {
        out = m_parent->GetRegion();
        return;
    }
    out = GetScreenRect();
}

void StandardComponent::Update(float dt) {
    UIFrameworkState& state = GetUIFrameworkState();
    CursorInterface& cursor = GetCursorInterface();
    // The highlight owner draws the cursor to its centre on each update, which lets the hover test
    // below treat game-pad focus like a pointer. An owner hidden itself or through an ancestor
    // gives up the highlight instead.
    if (state.highlightOwner.Get() == this) {
        if (m_visible && (!m_parent || m_parent->IsShownInTree())) {
            state.previousCursorX = state.cursorX;
            state.previousCursorY = state.cursorY;
            const Vector2 centre = GetScreenRect().GetCenter();
            state.cursorX = int32_t(centre.x);
            state.cursorY = int32_t(centre.y);
        } else {
            state.highlightOwner = nullptr;
        }
    }
    // Most components play nothing: no guard for them.
    if (!m_animationPlayer.IsIdle()) {
        const UIAliveGuard self(this);
        m_animationPlayer.Update(dt);
        // An animation's events may have deleted this component; nothing of it may be read after
        // that.
        if (!self) return;
    }

    const float now = UINow();
    m_hovered = false;
    // The tooltip now on show belongs to another container, so only this component's own state is
    // reset. HideTooltip is not called, as it would take down the other one's tooltip.
    if (m_tooltipShowing && state.tooltipContainer && state.tooltipContainer.Get() != m_parent) {
        m_hoverStart = now;
        m_tooltipShowing = false;
    }
    bool restHover = true;
    // One look-up of the parent's scope serves the enabled chain, the cursor
    // container and the screen rect: nothing between them changes the layout.
    const UIParentScope* scope = UIParentScope::Find(m_parent);
    bool under;
    if (scope) {
        const StandardComponent* container = state.cursorContainer.Get();
        // The scope answers for the parent and its ancestors only, so the case where this
        // component is itself the cursor container is tested separately.
        under = scope->enabledInTree && container && (this == container || scope->holdsCursorContainer);
    } else {
        under = (!m_parent || m_parent->IsEnabledInTree()) && IsUnderCursorContainer();
    }
    if (under) {
        restHover = false;
        bool over;
        if (scope) {
            float x, y, w, h;
            m_region.Resolve(scope->rect.width, scope->rect.height, x, y, w, h);
            x += scope->rect.x;
            y += scope->rect.y;
            const float cx = float(state.cursorX), cy = float(state.cursorY);
            // As Rect2f::Contains.
            over = x <= cx && cx <= x + w && y <= cy && cy <= y + h;
        } else {
            over = IsCursorOver();
        }
        if (over) {
            m_hovered = true;
            if (!m_shortTooltipKey.empty())
                m_tooltipShowing = cursor.ShowTooltip(now - m_hoverStart, this, m_parent);
            else
                m_tooltipShowing = false;
        } else {
            m_hoverStart = now;
            if (m_tooltipShowing) cursor.HideTooltip();
            m_tooltipShowing = false;
        }
        static UINamedControl s_leftHold("left_hold"), s_rightHold("right_hold");
        // While either hold control is active the hover clock keeps restarting and a shown tooltip
        // is hidden, though m_hovered stays set. The full delay runs again after release.
        if (s_leftHold.Active() || s_rightHold.Active()) restHover = true;
    }
    if (restHover) {
        m_hoverStart = now;
        if (m_tooltipShowing) cursor.HideTooltip();
        m_tooltipShowing = false;
    }

    if (m_delayedTriggers.empty()) return;
    // A firing may close this component or ask for more delayed triggers:
    // walk a copy of the names and stop once the component is gone.
    std::vector<std::string> names;
    names.reserve(m_delayedTriggers.size());
    for (const auto& entry : m_delayedTriggers) names.push_back(entry.first);
    LSafePointer<StandardComponent> self(this);
    for (const std::string& name : names) {
        auto found = m_delayedTriggers.find(name);
        if (found == m_delayedTriggers.end()) continue;
        // A count of 1 is lowered to 0 by one update, and the next update fires the trigger and
        // lowers it to -1, which marks it as spent. The entry is looked up again after the firing,
        // because handlers may have changed the map.
        if (found->second == 0) {
            FireEvent(name.c_str(), nullptr);
            if (!self) return;
            found = m_delayedTriggers.find(name);
            if (found == m_delayedTriggers.end()) continue;
        }
        if (found->second >= 0) --found->second;
    }
}

void StandardComponent::DrawAt(const Vector2& point) {
    const UIRegion saved = m_region;
    // Going through the virtual MoveBy lets an override carry along whatever moves with the
    // component. Moving back by a difference can leave a float rounding error, so SetRegion then
    // writes the saved values exactly.
    MoveBy(point.x - m_region.x, point.y - m_region.y);
    Draw();
    MoveBy(saved.x - m_region.x, saved.y - m_region.y);
    SetRegion(saved);
}

void StandardComponent::DrawInRect(const Rect2f& rect) {
    const Rect2f saved = GetRegion();
    SetRegion(rect);
    Draw();
    SetRegion(saved);
}

// Stores the values without applying the minimum and maximum regions; SetLayoutRegion and the
// single-value setters do apply them.
void StandardComponent::SetRegion(const Rect2f& rect) {
    RegionChanged();
    m_region.x = rect.x;
    m_region.y = rect.y;
    m_region.width = rect.width;
    m_region.height = rect.height;
}

Rect2f StandardComponent::GetRegion() const {
    return Rect2f(m_region.x, m_region.y, m_region.width, m_region.height);
}

void StandardComponent::MoveBy(float dx, float dy) {
    m_region.x += dx;
    m_region.y += dy;
    // The values are already in place; this call makes an override of SetRegion and the change
    // notice see the move.
    SetRegion(GetRegion());
}

Rect2f StandardComponent::LocalToScreen(const Rect2f& rect) const {
    const Rect2f screen = GetScreenRect();
    return Rect2f(rect.x + screen.x, rect.y + screen.y, rect.width, rect.height);
}

Rect2f StandardComponent::ParentScreenRect() const {
    if (!m_parent) return GetUIFrameworkState().screenRect;
    if (const UIParentScope* scope = UIParentScope::Find(m_parent)) return scope->rect;
    return m_parent->GetScreenRect();
}

// Without a usable scope this climbs to the root, resolving each region against its parent's size.
// A region that resolves to (10, 20) in a parent at (100, 50) lands at (110, 70).
Rect2f StandardComponent::GetScreenRect() const {
    const Rect2f parent = ParentScreenRect();
    Rect2f r = m_region.Resolve(parent.width, parent.height);
    r.x += parent.x;
    r.y += parent.y;
    return r;
}

Rect2f StandardComponent::GetLocalRect() const {
    const Rect2f parent = ParentScreenRect();
    return m_region.Resolve(parent.width, parent.height);
}

// The maximum is applied after the minimum and wins if they conflict: a width of 50 with minimum
// 100 and maximum 80 ends as 80. Limits are compared as raw numbers in the region's own units, and
// the modes come unchanged from the argument.
void StandardComponent::SetLayoutRegion(const UIRegion& region) {
    UIRegion next = region;
    if (m_hasMinRegion) {
        next.x = std::max(next.x, m_minRegion.x);
        next.y = std::max(next.y, m_minRegion.y);
        next.width = std::max(next.width, m_minRegion.width);
        next.height = std::max(next.height, m_minRegion.height);
    }
    if (m_hasMaxRegion) {
        next.x = std::min(next.x, m_maxRegion.x);
        next.y = std::min(next.y, m_maxRegion.y);
        next.width = std::min(next.width, m_maxRegion.width);
        next.height = std::min(next.height, m_maxRegion.height);
    }
    const bool same = next.x == m_region.x && next.y == m_region.y && next.width == m_region.width &&
                      next.height == m_region.height && next.xMode == m_region.xMode &&
                      next.yMode == m_region.yMode && next.widthMode == m_region.widthMode &&
                      next.heightMode == m_region.heightMode;
    m_region = next;
    // The same region again (an animation at rest at its target writes it
    // every update) changes nothing a kept rectangle or a parent scope holds:
    // a container would otherwise drop every one of them each update.
    if (!same) RegionChanged();
}

namespace {
float Clamped(float value, bool hasMin, float min, bool hasMax, float max) {
    if (hasMin && value < min) value = min;
    if (hasMax && value > max) value = max;
    return value;
}
}  // namespace

void StandardComponent::SetX(float v) {
    RegionChanged();
    m_region.x = Clamped(v, m_hasMinRegion, m_minRegion.x, m_hasMaxRegion, m_maxRegion.x);
}
void StandardComponent::SetY(float v) {
    RegionChanged();
    m_region.y = Clamped(v, m_hasMinRegion, m_minRegion.y, m_hasMaxRegion, m_maxRegion.y);
}
void StandardComponent::SetWidth(float v) {
    RegionChanged();
    m_region.width = Clamped(v, m_hasMinRegion, m_minRegion.width, m_hasMaxRegion, m_maxRegion.width);
}
void StandardComponent::SetHeight(float v) {
    RegionChanged();
    m_region.height = Clamped(v, m_hasMinRegion, m_minRegion.height, m_hasMaxRegion, m_maxRegion.height);
}

const char* StandardComponent::DescribeProperties(UIPropertyDescriber& describer) {
    describer.DescribeArea("Area", m_region);
    describer.DescribeFont("Font", "The font used for all text");
    describer.DescribeStringKey("Tooltip", "The tooltip localization key", m_shortTooltipKey);
    describer.DescribeStringKey("VerboseTooltip", "The verbose tooltip localization key",
                                m_verboseTooltipKey);
    describer.DescribeBool(
        "ParentTTRect",
        "Do you use the parent panel rect for tooltip placement or the component itself.  True "
        "means to use the parent",
        m_useParentTTRect);
    return "StandardComponent";
}

// Attributes that are absent keep the current value, because that value is passed as the default.
// Other parts are replaced as a whole: a Properties element without MinRegion or MaxRegion drops
// that limit, and an Events element clears the triggers held before.
void StandardComponent::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    m_name = element->GetAttribute("name", m_name.c_str());
    if (const LXMLElement* animations = element->FindChildElement("Animations")) {
        for (const LXMLElement* e = animations->FirstChildElement(); e; e = e->NextSiblingElement()) {
            UIAnimation* animation = new UIAnimation();
            animation->ReadXml(e);
            if (!animation->name.empty()) {
                // A named animation replaces the one of the same name. The player lets go of the
                // old one before it is deleted, and the last entry fills the gap, so the order of
                // the vector may change. Unnamed animations are simply added.
                for (size_t i = 0; i < m_animations.size(); ++i)
                    if (m_animations[i]->name == animation->name) {
                        if (m_animationPlayer.GetAnimation() == m_animations[i])
                            m_animationPlayer.SetAnimation(nullptr);
                        delete m_animations[i];
                        m_animations[i] = m_animations.back();
                        m_animations.pop_back();
                        break;
                    }
            }
            m_animations.push_back(animation);
        }
    }
    if (const LXMLElement* properties = element->FindChildElement("Properties")) {
        if (const LXMLElement* region = properties->FindChildElement("Region")) {
            ReadXmlRegion(region, m_region);
            RegionChanged();
        }
        const LXMLElement* minRegion = properties->FindChildElement("MinRegion");
        const LXMLElement* maxRegion = properties->FindChildElement("MaxRegion");
        m_hasMinRegion = minRegion != nullptr;
        m_hasMaxRegion = maxRegion != nullptr;
        if (minRegion) ReadXmlRegion(minRegion, m_minRegion);
        if (maxRegion) ReadXmlRegion(maxRegion, m_maxRegion);
        if (const LXMLAttribute* font = properties->FindAttribute("font")) {
            // Not found or empty: the default font.
            m_font = font->GetValue()[0] ? FindFontHandle(font->GetValue()) : nullptr;
        }
        m_shortTooltipKey = properties->GetAttribute("shortTT", m_shortTooltipKey.c_str());
        m_verboseTooltipKey = properties->GetAttribute("longTT", m_verboseTooltipKey.c_str());
        m_useParentTTRect = properties->GetAttributeBool("useParentTTRect", m_useParentTTRect);
        m_visible = properties->GetAttributeBool("visible", m_visible);
        const char* animationName = properties->GetAttribute("animation", "");
        if (animationName[0])
            if (UIAnimation* animation = FindAnimation(animationName)) {
                m_animationPlayer.SetAnimation(animation);
                m_animationPlayer.Bind(this);
            }
        if (const LXMLElement* navigation = properties->FindChildElement("Navigation")) {
            // The element's name is the direction and its text is the target: an element named
            // down with the text ok links "down" to "ok". A Navigation element without the auto
            // attribute turns automatic navigation on.
            m_autoNavigation = navigation->GetAttributeBool("auto", true);
            m_navigationLinks.clear();
            for (const LXMLElement* link = navigation->FirstChildElement(); link;
                 link = link->NextSiblingElement()) {
                UINavigationLink record;
                LStr target;
                link->GetText(target);
                CopyCut(record.direction, sizeof(record.direction), link->GetName());
                CopyCut(record.target, sizeof(record.target), target.c_str());
                m_navigationLinks.push_back(record);
            }
        }
    }
    if (const LXMLElement* events = element->FindChildElement("Events")) {
        ClearTrigger("");
        for (const LXMLElement* trigger = events->FirstChildElement(); trigger;
             trigger = trigger->NextSiblingElement()) {
            if (trigger->GetName()[0] == '\0') continue;
            auto list = std::make_shared<TriggerList>();
            for (const LXMLElement* e = trigger->FirstChildElement(); e; e = e->NextSiblingElement())
                list->events.push_back(new UIEvent(e));
            // If a trigger name appears twice in the section, the later list replaces the earlier
            // one; the two are not joined.
            auto found = m_triggers.find(trigger->GetName());
            if (found != m_triggers.end()) {
                found->second->Clear();
                found->second = list;
            } else {
                m_triggers.emplace(trigger->GetName(), list);
            }
        }
    }
}

StandardComponent* StandardComponent::FindChild(const char*, StandardComponent*) { return nullptr; }

// Looks at this component, then below it, then asks the parent. A component without a parent ends
// the search with null.
StandardComponent* StandardComponent::FindByName(const char* name) {
    if (!name) return nullptr;
    if (m_name == name) return this;
    if (StandardComponent* child = FindChild(name, nullptr)) return child;
    return m_parent ? m_parent->FindOrAskParent(name, this) : nullptr;
}

// Returns the number of events listed when the firing began, even if a handler cut the walk short.
// An unknown trigger or a refused chain gives 0.
int StandardComponent::FireEvent(const char* trigger, const void* context) {
    if (!trigger) return 0;
    auto found = m_triggers.find(trigger);
    if (found == m_triggers.end()) return 0;
    // Every trigger firing counts in the one chain guard: Show/Hide toggles,
    // controller events and triggers that fire each other end at its limit.
    UIMessageDepthGuard depth;
    if (!depth.Allowed()) return 0;
    // The list stays alive (and its events undeleted) until this firing
    // ends, whatever the handlers do to the trigger or the component.
    std::shared_ptr<TriggerList> list = found->second;
    LSafePointer<StandardComponent> self(this);
    const size_t count = list->events.size();
    ++list->firing;
    // The count is fixed at the start, so events added by a handler wait for the next firing. The
    // second bound is checked each time because a handler may have cleared the list.
    for (size_t i = 0; i < count && i < list->events.size(); ++i) {
        UIEvent* event = list->events[i];
        if (!event) continue;
        event->SetContext(context);
        HandleEvent(event);
        // The event is still valid here even if its handler cleared the trigger, since Clear only
        // retires events while firing is above zero.
        event->SetContext(nullptr);
        if (!self) break;
    }
    // The same list may be firing at several levels at once; only the outermost one deletes the
    // retired events. This uses the local list and no member, because the component may be gone.
    if (--list->firing == 0) {
        for (UIEvent* e : list->retired) delete e;
        list->retired.clear();
    }
    return int(count);
}

void StandardComponent::FireEventDelayed(const char* trigger) {
    if (!trigger) return;
    WakeFromRest();
    auto found = m_delayedTriggers.find(trigger);
    // A request still pending, at 1 or 0, is left alone, so repeated requests neither postpone the
    // trigger nor fire it twice. A spent entry at -1 is armed again.
    if (found != m_delayedTriggers.end() && found->second >= 0) return;
    m_delayedTriggers[trigger] = 1;
}

void StandardComponent::FireEventDown(const char* trigger) { FireEvent(trigger, nullptr); }

void StandardComponent::StoreVisible(bool visible) {
    if (visible == m_visible) return;
    // The flag is stored before the event fires, so a handler reads the new state, and setting the
    // same state again from there stops at the test above.
    m_visible = visible;
    FireEvent(visible ? "Show" : "Hide", nullptr);
}

void StandardComponent::SetHidden(bool hidden) { StoreVisible(!hidden); }
void StandardComponent::SetVisible(bool visible) { StoreVisible(visible); }

void StandardComponent::SetName(const char* name) {
    m_name = name ? name : "";
    OnLoaded();
}

bool StandardComponent::IsHighlightOwner() const {
    return GetUIFrameworkState().highlightOwner.Get() == this;
}

FontHandle* StandardComponent::GetFont() const { return m_font ? m_font : GetDefaultFontHandle(); }

bool StandardComponent::IsShownInTree() const {
    for (const StandardComponent* c = this; c; c = c->m_parent)
        if (!c->m_visible) return false;
    return true;
}

bool StandardComponent::IsCursorOver() const {
    const UIFrameworkState& state = GetUIFrameworkState();
    return GetScreenRect().Contains(Vector2(float(state.cursorX), float(state.cursorY)));
}

bool StandardComponent::IsUnderCursorContainer() const {
    const StandardComponent* container = GetUIFrameworkState().cursorContainer.Get();
    if (const UIParentScope* scope = UIParentScope::Find(m_parent))
        return scope->enabledInTree && container && (this == container || scope->holdsCursorContainer);
    if (m_parent && !m_parent->IsEnabledInTree()) return false;
    if (!container) return false;
    for (const StandardComponent* c = this; c; c = c->m_parent)
        if (c == container) return true;
    return false;
}

void StandardComponent::SetCenter(const Vector2& point) {
    RegionChanged();
    // Only an axis whose size is in UIREGION_LEN mode is moved, since half of the stored number is
    // used as a distance. A width of 40 centred on 100 puts x at 80.
    if (m_region.widthMode == UIREGION_LEN) m_region.x = point.x - m_region.width / 2.0f;
    if (m_region.heightMode == UIREGION_LEN) m_region.y = point.y - m_region.height / 2.0f;
}

void StandardComponent::AddEvent(const char* trigger, UIEvent* event) {
    if (!trigger || !event) {
        // The component takes ownership of the event on each path, so a rejected one is deleted
        // here and the caller must not use it again.
        delete event;
        return;
    }
    std::shared_ptr<TriggerList>& list = m_triggers[trigger];
    if (!list) list = std::make_shared<TriggerList>();
    list->events.push_back(event);
}

void StandardComponent::ClearTrigger(const char* name) {
    if (name && name[0]) {
        auto found = m_triggers.find(name);
        if (found == m_triggers.end()) return;
        // Erasing alone would drop only the map's reference: a firing in progress would carry on
        // with the remaining events. Clearing the list first makes that firing stop.
        found->second->Clear();
        m_triggers.erase(found);
        return;
    }
    for (auto& entry : m_triggers) entry.second->Clear();
    m_triggers.clear();
}

int StandardComponent::CountTriggerEvents(const char* trigger) const {
    if (!trigger) return 0;
    auto found = m_triggers.find(trigger);
    return found == m_triggers.end() ? 0 : int(found->second->events.size());
}

void StandardComponent::SetTriggerEventString(const char* trigger, MessageId type, const char* name,
                                              const char* value) {
    if (!trigger) return;
    auto found = m_triggers.find(trigger);
    if (found == m_triggers.end()) return;
    for (UIEvent* e : found->second->events) {
        if (!e) continue;
        if (e->GetType() == type) {
            e->SetString(value, name);
            continue;
        }
        // A message the trigger sends on (UI_SEND and the like) gets it too.
        if (LXMLElement* p = e->GetParameters())
            for (LXMLElement* nested = p->FirstChildElement(); nested; nested = nested->NextSiblingElement())
                if (std::strcmp(nested->GetName(), type.GetName()) == 0)
                    nested->SetAttribute(name, value ? value : "");
    }
}

bool StandardComponent::HasTrigger(const char* trigger) const {
    return trigger && m_triggers.count(trigger) != 0;
}

const char* StandardComponent::FindNavigationLink(const char* direction) const {
    if (!direction) return "";
    for (const UINavigationLink& link : m_navigationLinks)
        if (std::strcmp(link.direction, direction) == 0) return link.target;
    return "";
}

// Without automatic navigation this follows the named links; otherwise it marches a probe from
// start across the screen and scores the candidates nearest to its path. Null means no target was
// found.
StandardComponent* StandardComponent::FindNavigationTarget(const std::vector<StandardComponent*>& candidates,
                                                           const Vector2& start, const Vector2& direction,
                                                           bool allowCurrent) {
    // No direction gives no target (a zero step would march in place).
    if (!(direction.x != 0.0f || direction.y != 0.0f) || !std::isfinite(direction.x) ||
        !std::isfinite(direction.y))
        return nullptr;
    const float angle = DirectionAngle(direction);
    if (!m_autoNavigation) {
        // Named links through disabled components may lead back: each
        // component is asked once.
        std::set<const StandardComponent*> visited;
        StandardComponent* from = this;
        while (from) {
            if (!visited.insert(from).second) return nullptr;
            if (from != this && from->m_autoNavigation)
                return from->FindNavigationTarget(candidates, start, direction, allowCurrent);
            const char* target = from->FindNavigationLink(DirectionName(angle));
            if (!target[0]) return nullptr;
            StandardComponent* taken = nullptr;
            for (StandardComponent* c : candidates)
                if (c && std::strcmp(c->GetName(), target) == 0) taken = c;
            if (!taken && from->m_parent) {
                StandardComponent* found = from->m_parent->FindOrAskParent(target, nullptr);
                if (auto* container = dynamic_cast<StandardContainer*>(found))
                    taken = container->FindFirstFocusable();
            }
            if (!taken) return nullptr;
            if (taken->IsEnabled()) return taken;
            from = taken;
        }
        return nullptr;
    }
    const Rect2f screen = GetUIFrameworkState().screenRect;
    const Vector2 step(std::cos(angle) * 5.0f, std::sin(angle) * 5.0f);
    Vector2 probe = start;
    std::vector<float> best(candidates.size(), -1.0f);
    const StandardComponent* owner = GetUIFrameworkState().highlightOwner.Get();
    // The probe moves five units a step until it leaves the screen. A start on or outside the edge
    // takes no step at all and so finds nothing.
    while (probe.x > 0.0f && probe.x < screen.width && probe.y > 0.0f && probe.y < screen.height) {
        probe.x += step.x;
        probe.y += step.y;
        int nearest = -1;
        float nearestDistance = 0.0f;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (!candidates[i]) continue;
            const float d = DistancePointToRect(probe, candidates[i]->GetScreenRect());
            if (nearest < 0 || d < nearestDistance) {
                nearest = int(i);
                nearestDistance = d;
            }
        }
        if (nearest < 0) break;
        StandardComponent* c = candidates[size_t(nearest)];
        // A nearest candidate that is disabled, or is the current owner when that is not allowed,
        // still uses up the step: the next nearest is not scored in its place.
        if (c->IsEnabled() && (allowCurrent || c != owner)) {
            const float dx = probe.x - start.x, dy = probe.y - start.y;
            // The distance marched plus the square of the remaining gap favours candidates lying
            // on the line. One that is 10 units off after 50 marched scores 50 + 100 = 150 and
            // loses to one hit directly after 120.
            const float score = std::sqrt(dx * dx + dy * dy) + nearestDistance * nearestDistance;
            float& kept = best[size_t(nearest)];
            if (kept < 0.0f || score < kept) kept = score;
        }
    }
    int winner = -1;
    for (size_t i = 0; i < best.size(); ++i)
        if (best[i] >= 0.0f && (winner < 0 || best[i] < best[size_t(winner)])) winner = int(i);
    return winner < 0 ? nullptr : candidates[size_t(winner)];
}

void StandardComponent::ResetHover() {
    // Waking comes first because LeaveRest writes m_hoverStart, which would otherwise overwrite
    // the fresh start set below.
    WakeFromRest();
    const UIFrameworkState& state = GetUIFrameworkState();
    if (m_tooltipShowing && state.tooltipContainer.Get() == m_parent) GetCursorInterface().HideTooltip();
    m_tooltipShowing = false;
    m_hoverStart = UINow();
}

void StandardComponent::DrawSpriteRotated(Quarn3D_Sprite* sprite, const Vector2& offset, float angle) {
    if (!sprite) return;
    const Rect2f screen = GetScreenRect();
    const Rect2f r = ToSpriteRect(screen);
    // The offset is given in screen rectangle units and scaled to the sprite rectangle. With a
    // screen width of 100 and a sprite width of 200, an offset of 10 puts the pivot at 100 + 20 =
    // 120. A zero size uses a scale of 1 to avoid dividing by zero.
    const float kx = screen.width != 0.0f ? r.width / screen.width : 1.0f;
    const float ky = screen.height != 0.0f ? r.height / screen.height : 1.0f;
    sprite->DrawRotated(r.x, r.y, 0.0f, r.width, r.height, 0.0f, 0.0f, 1.0f, 1.0f,
                        r.width / 2.0f + offset.x * kx, r.height / 2.0f + offset.y * ky, angle);
}

void StandardComponent::DrawRadialWipe(Quarn3D_Sprite* sprite, float fraction, bool clockwise) {
    if (!sprite) return;
    Vector2 fan[10];
    const int count = RadialWipeFan(fraction, clockwise, fan);
    const Rect2f r = ToSpriteRect(GetScreenRect());
    sprite->DrawPolygon(r.x, r.y, r.width, r.height, count, fan, 0.0f);
}

// Returns whether the player was stopped before the call, so a caller can tell if its request
// changed anything.
bool StandardComponent::PauseAnimation(bool pause) {
    // A player already running (either way) is left as it goes.
    const bool wasStopped = m_animationPlayer.IsStopped();
    if (pause && !wasStopped)
        m_animationPlayer.Stop();
    else if (!pause && wasStopped)
        m_animationPlayer.PlayForward();
    return wasStopped;
}

UIAnimation* StandardComponent::FindAnimation(const char* name) {
    if (!name || !name[0]) return nullptr;
    // The nearest definition wins, so a component can replace an ancestor's animation of the same
    // name. One found in an ancestor remains owned by that ancestor.
    for (StandardComponent* c = this; c; c = c->m_parent)
        for (UIAnimation* animation : c->m_animations)
            if (animation->name == name) return animation;
    return nullptr;
}

void StandardComponent::ClearAnimations() {
    // The player is detached first, as it may point to one of the animations deleted next.
    m_animationPlayer.SetAnimation(nullptr);
    for (UIAnimation* animation : m_animations) delete animation;
    m_animations.clear();
}
