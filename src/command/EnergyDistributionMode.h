// The mode in which the player splits the focus ship's energy among
// engines, weapons and shields by moving a dot inside a circle of the
// control panel: the split is the inverse-distance weighting of the dot
// against three icons, three presets snap, three looping sounds rise in
// pitch with each share while the dot moves.
//
// Main thread only. Presentation state; the split reaches the simulation as
// orders.
#pragma once

#include <string>

#include "command/UIMode.h"
#include "core/LSafePointer.h"
#include "core/Vector2.h"

class AudioSound;
class StandardComponent;

class EnergyDistributionMode : public UIMode {
public:
    explicit EnergyDistributionMode(StandardContainer* parent);
    ~EnergyDistributionMode() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;
    virtual bool OnCenter(UIEvent* event);
    virtual bool OnSetEnergyDistribution(UIEvent* event);

    // Inverse-distance shares from the distances to the three icons; two
    // icons at the dot share it equally, one icon at the dot takes it all.
    static void SharesFromDistances(float dE, float dW, float dS, float shares[3]);
    // The presets, in order; true when one snapped (shares changed).
    static int SnapToPreset(float shares[3], float tolerance);
    // The dot is put back on the circle when it left it.
    static Vector2 ClampToCircle(const Vector2& dot, const Vector2& centre, float radius);
    // The marker point for the current shares from the icon centres; false
    // when the circles have no common point.
    static bool FeedbackPoint(const Vector2& E, const Vector2& W, const Vector2& S, const float shares[3],
                              const Vector2& near, Vector2& out);

    const float* GetShares() const { return m_shares; }
    const Vector2& GetDot() const { return m_dot; }
    void SetDot(const Vector2& dot) { m_dot = dot; }
    // Shares from the dot (with the sweet spots), the texts refreshed.
    void ComputeShares();
    // One frame's dot move by v; false when v is zero.
    bool MoveDot(const Vector2& v, float dt);
    // While "toggle_NRG_Dist" is held and the mode "EnergyDistribution" is
    // active, the unit direction of the mouse's move; else (0, 0).
    Vector2 MouseDirection();
    bool SoundsStarted() const { return m_soundsStarted; }

private:
    StandardComponent* Find(LSafePointer<StandardComponent>& slot, const char* name, bool inPanel);
    void RegionGeometry();
    void PlaceDot(const Vector2& centre);
    void StartSounds();
    void UpdateSounds(float dt);
    void StopSounds();
    void Indicators();
    void FeedbackMarker();

    const int32_t* m_toggle = nullptr;
    int32_t m_stick = 0;
    float m_deadZone = 0.2f;
    std::string m_regionName, m_dotName;
    float m_sensitivity = 1.0f;
    float m_shares[3] = {0.0f, 0.0f, 0.0f};  // engines, weapons, shields
    Vector2 m_dot{0.0f, 0.0f}, m_centre{0.0f, 0.0f};
    float m_radius = 0.0f;
    LSafePointer<AudioSound> m_sounds[3];
    bool m_soundsStarted = false;
    float m_soundTick = 0.0f, m_sinceStart = 0.0f;
    uint32_t m_lastFocus = 0;
    enum Named {
        N_REGION,
        N_SWEET,
        N_SNAPS,
        N_FEEDBACK,
        N_DOT,
        N_ENGINES_ICON,
        N_WEAPONS_ICON,
        N_SHIELD_ICON,
        N_COUNT
    };
    LSafePointer<StandardComponent> m_named[N_COUNT];
};
