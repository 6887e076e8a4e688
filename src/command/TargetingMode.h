// Picking the target highlight in the 3D view: by a game-pad stick flick
// toward the next object on screen, by looking at it (the object nearest
// the centre reticule) or by events (next, previous, focus, target,
// closest enemy). The mode marks the highlight, colours the highlight panel
// by relation, points a camera at it, keeps the off-screen enemy icons and
// answers the do-target key with triggers the layout binds to commands.
// The strategic variant adds the map's two buttons.
//
// Main thread only. Presentation state: the highlight never reaches the
// simulation; the commands it leads to go as orders.
#pragma once

#include <cstdint>
#include <vector>

#include "command/GameObjectFilter.h"
#include "command/UIMode.h"
#include "core/LSafePointer.h"
#include "core/LStr.h"
#include "object/Entity.h"

class GameObject;

class TargetingMode : public UIMode {
public:
    enum Method : int32_t { METHOD_STICK = 0, METHOD_LOOK_AT = 1 };

    explicit TargetingMode(StandardContainer* parent);

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;

    virtual bool OnSetHighlight(UIEvent* event);
    virtual bool OnDoTarget(UIEvent* event);
    virtual bool OnDoTargetStrategic(UIEvent* event);
    virtual bool OnFocusTarget(UIEvent* event);
    virtual bool OnSetHighlighting(UIEvent* event);
    virtual bool OnSelectAll(UIEvent* event);
    virtual bool OnSelect(UIEvent* event);
    virtual bool OnClearSelection(UIEvent* event);
    virtual bool OnShowOffscreenIcons(UIEvent* event);

    bool CanTarget(const GameObject* object) const;
    void SetHighlight(GameObject* object);
    EntityHandle GetHighlightHandle() const { return m_highlight; }
    int32_t GetMethod() const { return m_method; }

    // The difference of two angles in degrees, around the shorter way
    // (0..180): 5 and 355 differ by 10.
    static float AngleDifference(float a, float b);

protected:
    int32_t GetTargetingStick() const { return m_stick; }
    float GetStickDeadZone() const { return m_deadZone; }
    // A panel of that name among the mode's own children, else anywhere under
    // the root mode (the heads-up display keeps the shared ones).
    StandardComponent* FindPanel(const char* name);
    StandardContainer* FindScreenIcons();
    void StickTargeting();
    void LookAtTargeting();
    void RefreshScreenIcons();
    void StepHighlight(bool forward);

private:
    GameObjectFilter m_filter;
    int32_t m_method = METHOD_STICK;
    float m_deadZone = 0.0f;
    int32_t m_stick = 0;
    float m_acceptAngle = 0.0f;
    bool m_stickRestLatch = true;
    float m_reticuleRadius = 0.0f;
    EntityHandle m_highlight = 0;
    bool m_autoTargeting = true;
    LStr m_cameraName;
    bool m_checkInSensorRange = true;
    LSafePointer<StandardContainer> m_screenIcons;
    std::vector<uint32_t> m_wantedIcons;  // the off-screen icons' handles of this update (storage kept)
};

class StrategicTargetingMode : public TargetingMode {
public:
    explicit StrategicTargetingMode(StandardContainer* parent);
    void Update(float dt) override;

private:
    const int32_t* m_button1 = nullptr;
    const int32_t* m_button2 = nullptr;
    int32_t m_last1 = 0, m_last2 = 0;
};
