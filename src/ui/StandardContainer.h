// The component that owns an ordered list of children and builds them from
// an XML layout, inline ("Children") or from a layout file ("file"), with
// named templates children may extend, tags that name children, a colour and
// alpha passed down to everything drawn inside, optional clipping, and a
// game-pad menu mode moving a highlight between focusable children.
//
// Main thread (whole screens may be built on a loader thread first).
// Presentation state.
#pragma once

#include <map>
#include <functional>
#include <string>
#include <vector>

#include "ui/StandardComponent.h"

// Every layout file is read here: a file already being read (it would
// include itself) and chains deeper than the limit are refused with a
// warning naming the file. use gets the root element while the file counts
// as being read. False when refused or the file has no root element.
bool ReadLayoutFile(const char* path, const std::function<void(const LXMLElement* root)>& use);

class StandardContainer : public StandardComponent {
public:
    // Deepest nesting of layout files ("file" inside a file's root).
    static constexpr int kMaxLayoutFileDepth = 16;

    explicit StandardContainer(StandardContainer* parent);
    ~StandardContainer() override;

    void Update(float dt) override;
    void UpdateChildren() override;
    void Draw() override;
    void ReadProperties(const LXMLElement* element) override;
    void SetColor(const Quarn3D_Color& color) override { m_color = color; }
    Quarn3D_Color GetColor() const override { return m_color; }
    void SetAlpha(float alpha) override { m_alpha = alpha; }
    float GetAlpha() const override { return m_alpha; }
    bool IsEnabled() override { return m_enabled; }
    StandardComponent* FindChild(const char* name, StandardComponent* skip) override;
    void FireEventDown(const char* trigger) override;
    bool HandleEvent(UIEvent* event) override;

    virtual void PreUpdate(float dt);
    virtual void SetRegionValues(const Rect2f& rect) { SetRegion(rect); }
    virtual UIRegion& GetRegionRef() { return m_region; }
    virtual void ApplyColorAlpha(Quarn3D_Color& color, float& alpha) const;
    virtual void LayoutChildrenVertical(float margin);
    virtual void LayoutChildrenHorizontal(float margin);
    virtual void LayoutChildrenFromRight(float margin);
    // The nine panel operations: the in-game panels give them meaning.
    virtual void PanelSet0(bool value) { m_panelFlag = value; }
    virtual bool PanelQuery0() { return false; }
    virtual void PanelSet1(bool value) { m_panelFlag = value; }
    virtual bool PanelQuery1() { return false; }
    virtual void PanelSet2(bool value) { m_panelFlag = value; }
    virtual bool PanelQuery2() { return false; }
    virtual bool PanelQuery3() { return false; }
    virtual void PanelSet3(bool value) { m_panelFlag = value; }
    virtual void PanelSet4(bool value) { m_panelFlag = value; }
    virtual void SetHiddenSilently(bool hidden) { m_visible = !hidden; }
    virtual StandardComponent* FindOrAskParent(const char* name, StandardComponent* caller);
    // False when the file is missing, has no root, is already being read or
    // lies too deep in a chain of files.
    virtual bool LoadXmlFile(const char* path);
    virtual void InsertChild(StandardComponent* child, int index);
    virtual StandardComponent* AppendChild(StandardComponent* child);
    virtual int RemoveChild(StandardComponent* child);
    virtual void DetachAllChildren();
    virtual void MoveChildrenBy(const Vector2& delta);

    virtual bool OnSetColor(UIEvent* event);
    virtual bool OnSetAlpha(UIEvent* event);
    virtual bool OnShowChildEx(UIEvent* event);
    virtual bool OnSetModal(UIEvent* event);
    virtual bool OnSendChildren(UIEvent* event);
    virtual bool OnSendHighlight(UIEvent* event);
    virtual bool OnSetEnabled(UIEvent* event);
    virtual bool OnSetTag(UIEvent* event);
    virtual bool OnSendTaggedChild(UIEvent* event);
    virtual bool OnArrangeChildren(UIEvent* event);
    virtual bool OnSetColorFromIndex(UIEvent* event);

    StandardComponent* CreateChildFromXml(const LXMLElement* element, int index);
    // A layout file's root made a child, through the same refusals as
    // LoadXmlFile. Null when refused or not made; read tells whether the
    // file gave a root element at all.
    StandardComponent* CreateChildFromXmlFile(const char* path, int index, bool* read = nullptr);
    StandardContainer* FindContainer(const char* name, StandardComponent* skip);
    const LXMLElement* FindTemplate(const char* name) const;
    bool PostEventToSelf(UIEvent* event);
    void SendEventToChildren(UIEvent* event);
    void ShowOnlyChild(const char* name);
    bool IsEnabledInTree() const;
    StandardComponent* FindFirstFocusable();
    static void CollectFocusables(std::vector<StandardComponent*>& list, StandardComponent* component);
    static void CollectButtons(std::vector<StandardComponent*>& list, StandardComponent* component);
    bool IsCursorOverLocalRect(const Rect2f& rect) const;
    void DrawRect(const Rect2f& rect, const Quarn3D_Color& color, float alpha, bool outline);
    bool SetContentsOpenEnd(float value);

    int GetChildCount() const { return int(m_children.size()); }
    StandardComponent* GetChild(int index) const;
    bool IsReverse() const { return m_reverse; }
    // A resting child leaves rest: the hover start its skipped updates would
    // have left, and the next update visits every child again.
    float LeaveRestOf(const StandardComponent* child);
    // Now of the last update of the children.
    float GetRestNow() const { return m_restNow; }
    bool IsControllerMenu() const { return m_controllerMenu; }
    int GetNavigationStick() const { return m_navigationStick; }
    int GetCursorPriority() const { return m_cursorPriority; }
    bool IsCursorHover() const { return m_cursorHover; }
    Quarn3D_Color GetEffectiveColor() const { return m_effectiveColor; }
    float GetEffectiveAlpha() const { return m_effectiveAlpha; }
    const char* FindTag(const char* key) const;
    bool IsHideable() const { return m_hideable; }
    void SetHideable(bool hideable) { m_hideable = hideable; }
    bool IsUserHidden() const { return m_userHidden; }
    void SetUserHidden(bool hidden) { m_userHidden = hidden; }
    bool GetDeleteAfterDraw() const { return m_deleteAfterDraw; }
    void SetDeleteAfterDraw(bool value) { m_deleteAfterDraw = value; }

protected:
    void MenuNavigation();
    // The child at index in this update: skipped while it rests and the
    // cursor is not over it, else updated and asked whether it rests.
    void UpdateChildAt(size_t index, float dt, const UIParentScope& scope, const UIAliveGuard& self);
    void TakeRestOf(size_t index, const UIParentScope& scope);
    void RefreshRestSkip(const UIParentScope& scope);
    // The cursor may be over a resting child (their bounds hold it).
    bool CursorNearResting() const {
        const RestEntry& b = m_restBounds;
        const float cx = m_restCursorX, cy = m_restCursorY;
        return m_restUnder && b.resting && b.left <= cx && cx <= b.right && b.top <= cy && cy <= b.bottom;
    }
    // Inline: asked for every child of every update.
    bool SkipsRestingChild(size_t index) const {
        if (!m_restSkip || index >= m_rest.size() || !m_rest[index].resting) return false;
        // As the child's own update tells the cursor over it.
        const RestEntry& e = m_rest[index];
        const float cx = m_restCursorX, cy = m_restCursorY;
        return !(m_restUnder && e.left <= cx && cx <= e.right && e.top <= cy && cy <= e.bottom);
    }
    void SetCursorPriority(int priority);

    bool m_enabled = true;
    bool m_fullScreen = false;
    bool m_drawOutline = false;
    std::string m_menuName;
    bool m_controllerMenu = false;
    int m_navigationStick = -1;
    bool m_dPadNavigation = true;
    bool m_radialNavigation = false;
    bool m_reverse = false;
    bool m_hideable = false;
    bool m_userHidden = false;
    bool m_panelFlag = false;
    bool m_deleteAfterDraw = false;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    float m_alpha = 1.0f;
    Quarn3D_Color m_effectiveColor{1.0f, 1.0f, 1.0f};
    float m_effectiveAlpha = 1.0f;
    bool m_clipChildren = false;
    std::vector<StandardComponent*> m_children;
    std::map<std::string, LXMLElement*> m_templates;
    UIEvent* m_broadcastEvent = nullptr;
    std::map<std::string, std::string> m_tags;
    int m_cursorPriority = -1;
    // "cursorHover": the container holds the cursor only while it is shown
    // and the cursor lies over it (a clickable group of a larger screen),
    // not whenever it is visible (a modal panel).
    bool m_cursorHover = false;
    bool m_hoverListed = false;
    // Menu navigation's controls, looked up on the first PreUpdate.
    bool m_controlsBound = false;
    uint32_t m_controlsGeneration = 0;  // of the controls bound
    const int32_t* m_okay = nullptr;
    const int32_t* m_cursorKeys[4] = {nullptr, nullptr, nullptr, nullptr};  // up, down, left, right

    // Resting children: plain components that play nothing, hold no hover,
    // tooltip or delayed trigger. Their update only restarts the hover clock
    // until the cursor comes over them, so it is skipped; each keeps its
    // screen rectangle here while the layout holds.
    struct RestEntry {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        bool resting = false;
    };
    std::vector<RestEntry> m_rest;  // by child index
    RestEntry m_restBounds;         // of every entry that rested since they were taken
    std::vector<uint32_t> m_awake;  // the children the last update did not leave resting, ascending
    std::vector<uint32_t> m_awakeNext;
    bool m_restValid = false;    // the entries hold (cleared by a child leaving rest)
    bool m_restUse = false;      // this update skips resting children
    bool m_restUnder = false;    // this update's children are under the cursor container
    bool m_restSkip = false;     // m_restUse while nothing since moved the layout
    float m_restCursorX = 0.0f;  // the interface cursor then
    float m_restCursorY = 0.0f;
    bool m_restPassing = false;  // inside this container's update of its children
    size_t m_restIndex = 0;      // the child being updated
    uint32_t m_restStamp = 0;    // the layout stamp the entries were taken at
    Rect2f m_restRect;           // this container's screen rect then
    float m_restNow = 0.0f;      // now of the last update of the children
    float m_restPrevNow = 0.0f;  // and of the one before
};

// The one conversion between the interface's units (its screen rectangle,
// the layouts' 1024 x 768) and the pixels of a viewport, both ways. A
// viewport or screen of no size converts nothing (the input comes back).
Rect2f InterfaceToViewport(const Rect2f& rect, const Rect2f& viewport);
Rect2f ViewportToInterface(const Rect2f& rect, const Rect2f& viewport);
Vector2 ViewportToInterface(const Vector2& point, const Rect2f& viewport);
// The current render camera's viewport; false (and a zero rectangle)
// without one.
bool CurrentRenderViewport(Rect2f& viewport);

// An interface rectangle mapped onto the current render viewport; a zero
// rectangle without a current camera.
Rect2f ToViewportRect(const Rect2f& rect);
// An interface rectangle in the coordinates a screen sprite is drawn in
// (its pixels on the viewport through the sprite screen scale and offset):
// interface sprites take the same place and size as ToViewportRect gives
// the interface's text and rectangles.
Rect2f ToSpriteRect(const Rect2f& rect);
