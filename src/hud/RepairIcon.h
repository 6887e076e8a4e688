// One ship system of one object as an icon: healthy, damaged (a clock wipe
// of the loss), disabled or destroyed; it blinks for two seconds after a
// hit, can give a level text (the system's vital statistic, its upgrade
// level or its health percentage) and has a short and a long tooltip.
//
// Main thread only. Presentation state: it reads the object's systems.
#pragma once

#include <cstdint>
#include <string>

#include "core/Rect2f.h"
#include "object/Entity.h"
#include "scene/Quarn3D_Color.h"
#include "ui/StandardComponent.h"

class GameObject;
class Quarn3D_Sprite;
class ShipSystem;

// A component that observes one object.
class SystemIcon : public StandardComponent {
public:
    explicit SystemIcon(StandardContainer* parent) : StandardComponent(parent) {}

    // The owner names the object (null clears it).
    void SetObject(const GameObject* object);
    EntityHandle GetObjectHandle() const { return m_object; }
    // The observed object while it is a live, non-dying craft; else null.
    GameObject* GetLiveCraft() const;

protected:
    EntityHandle m_object = 0;
};

class RepairIcon : public SystemIcon {
public:
    static constexpr float kBlinkMs = 2048.0f;

    // With the level flag the level text shows the upgrade level (scale 0),
    // without it no text (scale -1).
    RepairIcon(StandardContainer* parent, int32_t system, bool levelText);

    void GetShortTooltip(LStr& out) override;
    void GetVerboseTooltip(LStr& out) override;
    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;

    // Sprites by name in the interface's sprite table.
    void SetSprites(const char* healthy, const char* disabled, const char* destroyed);
    void SetLevelScale(float scale) { m_levelScale = scale; }
    int32_t GetSystemIndex() const { return m_system; }
    const Rect2f& GetLevelRect() const { return m_levelRect; }
    int32_t GetLevelJustify() const { return m_levelJustify; }

    // What Draw shows of a system, apart from the drawing itself.
    enum Look { LOOK_NOTHING, LOOK_BLINK_OFF, LOOK_HEALTHY, LOOK_DISABLED, LOOK_DESTROYED, LOOK_CLOCK };
    struct Shown {
        Look look = LOOK_NOTHING;
        float damage = 0.0f;  // of the clock
        std::string text;     // the level text; empty for none
        Quarn3D_Color textColour{1.0f, 1.0f, 1.0f};
    };
    // gameMs: the game clock in milliseconds; the system's last hit is
    // read in the same clock.
    Shown Describe(float gameMs) const;
    // The level text, false for none (drawn by the owning display).
    bool GetLevelText(std::string& text, Quarn3D_Color& colour) const;

    static float GetVitalStatistic(const ShipSystem& system, int32_t index);
    // The tooltips of a system of a craft; empty without one.
    static std::string ShortTooltipOf(const GameObject* object, int32_t index);
    static std::string VerboseTooltipOf(const GameObject* object, int32_t index);

private:
    const ShipSystem* LiveSystem() const;

    int32_t m_system;
    std::string m_healthyName, m_disabledName, m_destroyedName;
    Quarn3D_Sprite* m_healthy = nullptr;
    Quarn3D_Sprite* m_disabled = nullptr;
    Quarn3D_Sprite* m_destroyed = nullptr;
    Rect2f m_levelRect{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_levelJustify = 0;
    float m_levelScale;
    std::string m_levelScaleText, m_tooltipKey, m_verboseKey;
};
