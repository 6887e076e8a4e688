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
