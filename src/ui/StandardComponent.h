// The base of every interface element (widgets, containers, panels, screens
// and modes): a name, a region placed in its parent, visibility, a font,
// tooltip keys, named triggers (lists of events posted when a trigger
// fires), game-pad navigation links and the event entry through which it
// receives UI messages. Drawing belongs to the derived classes.
//
// Main thread (screens built on a loader thread are handed over complete).
// Presentation state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/LSafePointer.h"
#include "core/LStr.h"
#include "core/Vector2.h"
#include "scene/Quarn3D_Color.h"
#include "services/MsgRouter.h"
#include "ui/UIAnimation.h"
#include "ui/UIFramework.h"
#include "ui/UIRegion.h"

class LXMLElement;
class Quarn3D_Sprite;
class StandardContainer;
class UIEvent;
struct FontHandle;

// "cfg_ComponentDebugDraw": containers draw their outlines.
extern int cfg_ComponentDebugDraw;

class Tooltip {
public:
    virtual ~Tooltip() = default;
    virtual void GetShortTooltip(LStr& out) = 0;
    virtual void GetVerboseTooltip(LStr& out) = 0;
    virtual void GetTooltipRect(Rect2f& out) = 0;
};

// The event entry of a component; an event posted through the router arrives
// as its payload.
class UIEventHandler : public IMsgListener {
public:
    void OnMessage(MsgListenerListElement* node, void* payload) override;
    virtual bool HandleEvent(UIEvent* event) = 0;
};

// What the editing tools learn of a component's editable properties.
class UIPropertyDescriber {
public:
    virtual ~UIPropertyDescriber() = default;
    virtual void DescribeArea(const char* name, UIRegion& region) = 0;
    virtual void DescribeFont(const char* name, const char* help) = 0;
    virtual void DescribeStringKey(const char* name, const char* help, std::string& key) = 0;
    virtual void DescribeBool(const char* name, const char* help, bool& value) = 0;
    // Kinds only some widgets declare; a describer that has no editor for
    // them skips them.
    virtual void DescribeInt(const char* /*name*/, const char* /*help*/, int& /*value*/) {}
    virtual void DescribeRect(const char* /*name*/, const char* /*help*/, Rect2f& /*value*/) {}
    virtual void DescribeColor(const char* /*name*/, const char* /*help*/, Quarn3D_Color& /*value*/) {}
    virtual void DescribeSprite(const char* /*name*/, const char* /*help*/, std::string& /*image*/) {}
};

// One game-pad navigation link; longer texts from a layout are cut.
struct UINavigationLink {
    char direction[6];
    char target[64];
};

// A component's region, parent or enabled flag changed: the parent scopes
// taken before no longer hold (defined below).
inline void UILayoutChanged();

// Whether a component outlives a call that may delete it (a trigger, an
// animation's events, a child's update): what a safe pointer tells, without
// the shared link pool and its lock. Guards live on the stack of the thread
// that updates; the component's destructor clears those naming it.
class UIAliveGuard {
public:
    explicit UIAliveGuard(const StandardComponent* target) : m_target(target), m_outer(s_innermost) {
        s_innermost = this;
    }
    ~UIAliveGuard() { s_innermost = m_outer; }
    UIAliveGuard(const UIAliveGuard&) = delete;
    UIAliveGuard& operator=(const UIAliveGuard&) = delete;
    explicit operator bool() const { return m_target != nullptr; }
    bool operator!() const { return m_target == nullptr; }
    // The component is being destroyed.
    static void Ended(const StandardComponent* target) {
        for (const UIAliveGuard* g = s_innermost; g; g = g->m_outer)
            if (g->m_target == target) g->m_target = nullptr;
    }

private:
    static constinit thread_local const UIAliveGuard* s_innermost;
    // Cleared through a const guard too (a const scope holds one).
    mutable const StandardComponent* m_target;
    const UIAliveGuard* m_outer;
};

class StandardComponent : public Tooltip, public UIEventHandler, public LSafePointedTo<StandardComponent> {
    friend class UIParentScope;
    friend class StandardContainer;  // lets its resting children be

public:
    explicit StandardComponent(StandardContainer* parent);
    ~StandardComponent() override;
    StandardComponent(const StandardComponent&) = delete;
    StandardComponent& operator=(const StandardComponent&) = delete;

    void GetShortTooltip(LStr& out) override;
    void GetVerboseTooltip(LStr& out) override;
    void GetTooltipRect(Rect2f& out) override;

    virtual void Update(float dt);
    // Once a frame inside the 3D scene pass.
    virtual void UpdateChildren() {}
    virtual void Draw() {}
    virtual void DrawAt(const Vector2& point);
    virtual void DrawInRect(const Rect2f& rect);
    virtual bool IsActive() { return true; }
    // Values only; the modes stay.
    virtual void SetRegion(const Rect2f& rect);
    virtual Rect2f GetRegion() const;
    virtual void MoveBy(float dx, float dy);
    virtual Rect2f LocalToScreen(const Rect2f& rect) const;
    virtual Rect2f GetScreenRect() const;
    virtual Rect2f GetLocalRect() const;
    virtual void SetLayoutRegion(const UIRegion& region);
    virtual void SetX(float value);
    virtual void SetY(float value);
    virtual void SetWidth(float value);
    virtual void SetHeight(float value);
    virtual const char* DescribeProperties(UIPropertyDescriber& describer);
    virtual void ReadProperties(const LXMLElement* element);
    virtual void OnLoaded() {}
    virtual void SetColor(const Quarn3D_Color&) {}
    virtual Quarn3D_Color GetColor() const { return Quarn3D_Color(1.0f, 1.0f, 1.0f); }
    virtual void SetAlpha(float) {}
    virtual float GetAlpha() const { return 1.0f; }
    virtual const char* GetName() const { return m_name.c_str(); }
    virtual bool IsFocusable() { return false; }
    virtual bool IsEnabled() { return true; }
    virtual StandardComponent* FindChild(const char* name, StandardComponent* skip);
    virtual StandardComponent* FindByName(const char* name);
    // The number of events of the trigger's list (0 without one).
    virtual int FireEvent(const char* trigger, const void* context);
    virtual void FireEventDelayed(const char* trigger);
    virtual void FireEventDown(const char* trigger);

    bool HandleEvent(UIEvent* event) override;

    virtual bool OnSetName(UIEvent* event);
    virtual bool OnSetRect(UIEvent* event);
    virtual bool OnSetVisible(UIEvent* event);
    virtual bool OnToggleVisible(UIEvent* event);
    virtual bool OnSend(UIEvent* event);
    virtual bool OnSendParent(UIEvent* event);
    virtual bool OnScrollTo(UIEvent* event);
    virtual bool OnTrigger(UIEvent* event);
    virtual bool OnClearTriggerEvents(UIEvent* event);
    virtual bool OnAddEventToTrigger(UIEvent* event);
    virtual bool OnPlaySound(UIEvent* event);
    virtual bool OnPlayAnimation(UIEvent* event);
    virtual bool OnSetAnimationFrame(UIEvent* event);
    virtual bool OnResetAnimation(UIEvent* event);
    virtual bool OnPauseAnimation(UIEvent* event);
    virtual bool OnClearAnimation(UIEvent* event);

    // "Hide" / "Show" fire only on a change.
    void SetHidden(bool hidden);
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetName(const char* name);
    StandardContainer* GetParent() const { return m_parent; }
    void SetParent(StandardContainer* parent);
    bool IsHighlightOwner() const;
    void SetFont(FontHandle* font) { m_font = font; }
    FontHandle* GetFont() const;
    void SetShortTooltipKey(const char* key) { m_shortTooltipKey = key ? key : ""; }
    bool IsShownInTree() const;
    bool IsCursorOver() const;
    bool IsUnderCursorContainer() const;
    bool IsHoveredInCursorContainer() const { return m_hovered && IsUnderCursorContainer(); }
    void SetCenter(const Vector2& point);
    void AddEvent(const char* trigger, UIEvent* event);
    // A null or empty name clears every trigger.
    void ClearTrigger(const char* name);
    // Events of a trigger (0 without a list).
    int CountTriggerEvents(const char* trigger) const;
    // Sets a string parameter on every event of a trigger that has the type.
    void SetTriggerEventString(const char* trigger, MessageId type, const char* name, const char* value);
    bool HasTrigger(const char* trigger) const;
    const char* FindNavigationLink(const char* direction) const;
    StandardComponent* FindNavigationTarget(const std::vector<StandardComponent*>& candidates,
                                            const Vector2& start, const Vector2& direction,
                                            bool allowCurrent);
    void ResetHover();
    // Something an update reads changed outside it: a resting component
    // (one its container stopped updating, see StandardContainer::Update)
    // is updated again from its container's next update on.
    void WakeFromRest() {
        if (m_resting) LeaveRest();
    }
    void DrawSpriteRotated(Quarn3D_Sprite* sprite, const Vector2& offset, float angle);
    void DrawRadialWipe(Quarn3D_Sprite* sprite, float fraction, bool clockwise);
    bool PauseAnimation(bool pause);
    // The first animation of that name here or in an ancestor; null for none.
    UIAnimation* FindAnimation(const char* name);
    void ClearAnimations();
    UIAnimationPlayer& GetAnimationPlayer() { return m_animationPlayer; }
    const std::vector<UIAnimation*>& GetAnimations() const { return m_animations; }
    // Sprites animate their texture rectangle and angle; false for others.
    virtual bool GetAnimatedSource(Rect2f& /*source*/, float& /*angle*/) const { return false; }
    virtual void SetAnimatedSource(const Rect2f& /*source*/, float /*angle*/) {}

    const UIRegion& GetLayoutRegion() const { return m_region; }
    // SetLayoutRegion with the region held changes nothing: no limits clamp
    // it and no override does more than store it.
    bool RegionRewriteStoresOnly() const { return m_regionWriteStores && !m_hasMinRegion && !m_hasMaxRegion; }
    bool IsHovered() const { return m_hovered; }
    bool IsTooltipShowing() const { return m_tooltipShowing; }
    // When the hover clock last started (UINow seconds), resting or not.
    float GetHoverStart() const;
    bool UsesAutoNavigation() const { return m_autoNavigation; }
    const std::vector<UINavigationLink>& GetNavigationLinks() const { return m_navigationLinks; }
    const std::string& GetShortTooltipKey() const { return m_shortTooltipKey; }
    const std::string& GetVerboseTooltipKey() const { return m_verboseTooltipKey; }

protected:
    // The parent's screen size, or the interface screen for a root.
    Rect2f ParentScreenRect() const;
    // Only a container's region places other components; a resting
    // component's rectangle is kept by its container.
    void RegionChanged() {
        WakeFromRest();
        if (m_holdsChildren) UILayoutChanged();
    }
    // Out of rest, with the hover start its skipped updates would have left.
    void LeaveRest();
    void StoreVisible(bool visible);

    // A trigger's events; kept alive by a firing that walks it, so a handler
    // may clear the trigger or delete the component meanwhile.
    struct TriggerList {
        ~TriggerList();
        std::vector<UIEvent*> events;
        std::vector<UIEvent*> retired;  // cleared while firing
        int firing = 0;
        void Clear();
    };

    // What every update reads comes first, side by side: an update of a
    // large tree touches few cache lines of each component.
    UIRegion m_region;
    StandardContainer* m_parent;
    bool m_holdsChildren = false;  // a container
    bool m_visible = true;
    bool m_hovered = false;
    bool m_tooltipShowing = false;
    // Its container skips its updates (they would only restart the hover
    // clock): m_hoverStart stands for the container's last update.
    bool m_resting = false;
    // Of the plain kind, whose update is StandardComponent::Update (-1: not
    // asked yet).
    int8_t m_plainUpdate = -1;
    float m_hoverStart = -1.0f;
    std::map<std::string, int> m_delayedTriggers;
    std::string m_shortTooltipKey;
    UIAnimationPlayer m_animationPlayer;

    std::string m_name;
    UIRegion m_minRegion;
    UIRegion m_maxRegion;
    bool m_hasMinRegion = false;
    bool m_hasMaxRegion = false;
    bool m_regionWriteStores = true;  // false where SetLayoutRegion does more
    FontHandle* m_font = nullptr;
    std::map<std::string, std::shared_ptr<TriggerList>> m_triggers;
    bool m_autoNavigation = true;
    std::vector<UINavigationLink> m_navigationLinks;
    bool m_useParentTTRect = false;
    std::string m_verboseTooltipKey;
    std::vector<UIAnimation*> m_animations;
};

// Seconds of the millisecond tick counter; within an interface update, the
// value taken as it began, so every component of one update reads one now.
float UINowFromTicks();
namespace ui_detail {
extern int nowHolds;
extern float heldNow;
}  // namespace ui_detail
inline float UINow() { return ui_detail::nowHolds > 0 ? ui_detail::heldNow : UINowFromTicks(); }
// Holds "now" over the interface update it spans (a nested one keeps the
// outer value).
class UIUpdateNow {
public:
    UIUpdateNow();
    ~UIUpdateNow();
    UIUpdateNow(const UIUpdateNow&) = delete;
    UIUpdateNow& operator=(const UIUpdateNow&) = delete;
};

// While a container updates its children: its screen rect, whether it is
// enabled in its tree and whether the cursor container holds it, taken once
// for all of them instead of by each child up the parent chain. A child
// uses it only while nothing of the layout changed since (UILayoutChanged,
// the container's enabled flag, the cursor container, the interface
// screen); else it takes the long road. A write that bypasses these (the
// editor's property fields) shows from the next update on.
class UIParentScope {
public:
    // enabled: the container's own flag (read again on each check).
    UIParentScope(StandardContainer* container, const bool& enabled);
    ~UIParentScope();
    UIParentScope(const UIParentScope&) = delete;
    UIParentScope& operator=(const UIParentScope&) = delete;

    // The innermost scope when it is container's and still holds, else null.
    // Inline: each child asks it.
    static const UIParentScope* Find(const StandardComponent* container) {
        const UIParentScope* s = s_innermost;
        if (!container || !s || s->m_containerPointer != container) return nullptr;
        return s->Holds() ? s : nullptr;
    }
    static void LayoutChanged() { ++s_layoutStamp; }
    static uint32_t LayoutStamp() { return s_layoutStamp; }
    const struct UIFrameworkState& GetState() const { return *m_state; }

    Rect2f rect;
    bool enabledInTree = true;
    bool holdsCursorContainer = false;

private:
    bool Holds() const;

    static const UIParentScope* s_innermost;
    static uint32_t s_layoutStamp;

    const StandardComponent* m_containerPointer;
    UIAliveGuard m_container;
    const struct UIFrameworkState* m_state;
    const bool* m_enabledFlag;
    bool m_enabled;
    const StandardComponent* m_cursorContainer;
    Rect2f m_screen;
    uint32_t m_stamp;
    const UIParentScope* m_outer;
};

inline void UILayoutChanged() { UIParentScope::LayoutChanged(); }

inline bool UIParentScope::Holds() const {
    return m_stamp == s_layoutStamp && m_container && *m_enabledFlag == m_enabled &&
           m_state->cursorContainer.Get() == m_cursorContainer && m_state->screenRect.x == m_screen.x &&
           m_state->screenRect.y == m_screen.y && m_state->screenRect.width == m_screen.width &&
           m_state->screenRect.height == m_screen.height;
}

// Chains of messages a layout defines (a send, a trigger) may loop: each
// link takes a level, and a delivery deeper than kMaxUIMessageDepth is
// refused with one log line for the whole chain.
constexpr int kMaxUIMessageDepth = 64;
class UIMessageDepthGuard {
public:
    UIMessageDepthGuard();
    ~UIMessageDepthGuard();
    UIMessageDepthGuard(const UIMessageDepthGuard&) = delete;
    UIMessageDepthGuard& operator=(const UIMessageDepthGuard&) = delete;
    // False once the chain is too deep: deliver nothing.
    bool Allowed() const { return m_allowed; }

private:
    bool m_allowed;
};
