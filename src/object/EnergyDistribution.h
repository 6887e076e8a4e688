// A ship's split of power among engines, weapons and shields (in that order
// everywhere). The split in force moves toward the requested one at a fixed
// rate each game cycle. State: simulation state; the marker is the energy
// control's own position, kept for the interface only.
#pragma once

class FileReader;
class FileWriter;

extern float g_energyChangeRate;

class EnergyDistribution {
public:
    enum { ENGINES = 0, WEAPONS = 1, SHIELDS = 2 };

    void Update(float dt);
    void SetTarget(float engines, float weapons, float shields);
    bool TargetDiffers(float engines, float weapons, float shields) const;
    // Current saves carry the split; older ones keep the even one.
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    float m_target[3] = {0.33333334f, 0.33333334f, 0.33333334f};
    float m_current[3] = {0.33333334f, 0.33333334f, 0.33333334f};
    float m_step = 0.0f;
    float m_marker[2] = {88.0f, 88.0f};
};
