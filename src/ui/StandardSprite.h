// Leaf components that draw pictures: StandardSprite shows one sprite state
// (optionally rotated about an anchor, optionally writing the stencil so
// later icons are masked by it); StandardMultiIcon keeps named states and
// switches between them by name (buttons and icons derive from it).
//
// Main thread only. Presentation state.
#pragma once

#include <map>
#include <string>

#include "ui/SpriteState.h"
#include "ui/StandardComponent.h"

class Quarn3D_Effect;

// A sprite state stretched over an interface rectangle (screen
// coordinates), tinted by colour and alpha; nothing without its sprite.
void DrawSpriteStateInRect(SpriteState& state, const Rect2f& screenRect, const Quarn3D_Color& color,
                           float alpha, float angle = 0.0f);

class StandardSprite : public StandardComponent {
public:
    explicit StandardSprite(StandardContainer* parent);

    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    void SetColor(const Quarn3D_Color& color) override { m_state.color = color; }
    Quarn3D_Color GetColor() const override { return m_state.color; }
    void SetAlpha(float alpha) override { m_state.alpha = alpha; }
    float GetAlpha() const override { return m_state.alpha; }
    bool HandleEvent(UIEvent* event) override;
    bool GetAnimatedSource(Rect2f& source, float& angle) const override;
    void SetAnimatedSource(const Rect2f& source, float angle) override;

    virtual void SetTextColor(const Quarn3D_Color& color) { m_state.textColor = color; }
    virtual Quarn3D_Color GetTextColor() const { return m_state.textColor; }
    virtual void SetTextAlpha(float alpha) { m_state.textAlpha = alpha; }
    virtual float GetTextAlpha() const { return m_state.textAlpha; }
    virtual void SetAngle(float radians) { m_angle = radians; }
    virtual float GetAngle() const { return m_angle; }
    virtual void SetAnchor(const Vector2& point) { SetAnchorXY(point.x, point.y); }
    virtual void SetAnchorXY(float x, float y) { m_anchor = Vector2(x, y); }
    virtual Vector2 GetAnchor() const { return m_anchor; }
    virtual bool OnSetImage(UIEvent* event);
    virtual bool OnSetColor(UIEvent* event);
    virtual bool OnSetAlpha(UIEvent* event);
    virtual bool OnSetTextColor(UIEvent* event);
    virtual bool OnSetTextAlpha(UIEvent* event);
    virtual bool OnSetAngle(UIEvent* event);
    virtual bool OnSetColorFromIndex(UIEvent* event);

    // The sprite's image name and source rectangle, resolved to it.
    void SetSpriteFrom(Quarn3D_Sprite* sprite);
    void SetSourceRect(const Rect2f& rect);
    // Interface coordinates, drawn on the device when alpha > 0.
    void DrawRectangle(const Rect2f& rect, const Quarn3D_Color& color, float alpha, bool outline);
    SpriteState& GetState() { return m_state; }
    const SpriteState& GetState() const { return m_state; }

protected:
    // The state's sprite over the screen rectangle (rotated when the angle
    // is not 0), drawn with the effect (null: the sprite's own).
    void DrawState(SpriteState& state, const Quarn3D_Color& color, float alpha, Quarn3D_Effect* effect);

    SpriteState m_state;
    Vector2 m_anchor{0.0f, 0.0f};
    float m_angle = 0.0f;
};

class StandardMultiIcon : public StandardSprite {
public:
    explicit StandardMultiIcon(StandardContainer* parent);

    void Draw() override;
    void ReadProperties(const LXMLElement* element) override;
    bool OnSetImage(UIEvent* event) override;
    bool HandleEvent(UIEvent* event) override;
    virtual bool OnSetState(UIEvent* event);

    // Fires the event named after the state; 0 when nothing was selected.
    int SelectState(const char* name, bool force);
    // "All" changes every state.
    void SetStateImage(const char* image, const char* state);
    const std::string& GetCurrentStateName() const { return m_currentName; }
    int GetStateCount() const { return m_stateCount; }
    bool HasState(const char* name) const { return m_states.count(name) != 0; }
    SpriteState& GetCurrentState() { return m_current; }
    void SetUseStencil(bool on) { m_useStencil = on; }

protected:
    // Transparent: a state asked for by a C string makes no string.
    std::map<std::string, SpriteState, std::less<>> m_states;
    int m_stateCount = 1;
    std::string m_currentName = "Default";
    SpriteState m_current;
    bool m_useStencil = false;
};
