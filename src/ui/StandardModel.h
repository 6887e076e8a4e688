// A 3D model inside a component's rectangle (or, in icon-only mode, the
// picture named after the model), turned by a game-pad stick or by itself.
//
// Main thread only. Presentation state.
#pragma once

#include <memory>

#include "core/Vector3.h"
#include "ui/SpriteState.h"
#include "ui/StandardComponent.h"

class Quarn3D_Instance;

// "cfg_SkarnFleetZoom": how much further the skarn fleet's models stand.
extern float cfg_SkarnFleetZoom;

class StandardModel : public StandardComponent {
public:
    static constexpr float kMaxPitch = 1.1780972f;  // 3 pi / 8

    explicit StandardModel(StandardContainer* parent);
    ~StandardModel() override;

    void Update(float dt) override;
    void Draw() override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    virtual bool OnSetModel(UIEvent* event);

    void SetModel(const char* name, bool isSkarn);
    Quarn3D_Instance* GetInstance() const { return m_instance.get(); }
    const Vector3& GetRotation() const { return m_rotation; }
    void SetRotation(const Vector3& rotation) { m_rotation = rotation; }
    bool IsIconOnly() const { return m_iconOnly; }
    SpriteState& GetIconState() { return m_iconState; }
    float GetPauseTimer() const { return m_pauseTimer; }
    // False when the rectangle lies off the screen or outside the viewport.
    bool IsDrawable(Rect2f* viewport) const;

private:
    void Build();
    void Orient();
    float Distance() const;

    std::unique_ptr<Quarn3D_Instance> m_instance;
    std::unique_ptr<LXMLElement> m_description;
    bool m_iconOnly = false;
    SpriteState m_iconState;
    int m_controllerStick = -1;
    float m_rotationSpeed = 1.0f;
    bool m_autoRotate = false;
    float m_pauseTimer = 0.0f;
    float m_pauseTime = 1.0f;
    Vector3 m_rotation{0.0f, 0.0f, 0.0f};
};
