// Ghosts: the last seen image of a structure (any object that is not a
// craft, or a starbase) that has left the local team's sight, drawn dark
// and faintly in its team's colour where it was until the team sees the
// object again. Only while the game set-up's ghost flag is on. The feature
// makes and drops ghosts each cycle, draws, saves and loads them.
// Threads: main thread. State: presentation (never checksummed).
#pragma once

#include <cstdint>
#include <list>

#include "core/Vector3.h"
#include "object/GameFeature.h"

class FileReader;
class FileWriter;
class GameObject;
class GameObjectSpirit;
class Quarn3D_LightingMaterial;

class Ghost : public GameFeature {
public:
    ~Ghost() override;

    const char* GetFeatureName() const override { return "Ghost"; }
    void GameOpenPreLoad() override;
    void GameOpenPostLoad() override;
    void GameClose() override;
    void Simulate(float dt) override;
    void RequestMips(int32_t value) override;
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    static bool SaveGhosts(FileWriter& w);
    static bool LoadGhosts(FileReader& r);
    // A shared view of team s on team r ended: s keeps ghosts of what only
    // the grant showed.
    void AddGhostsForLostVision(int32_t s, int32_t r);

    // Structures and starbases leave ghosts; plain crafts do not.
    static bool Qualifies(const GameObject& object);
    const std::list<GameObjectSpirit*>& GetGhosts() const { return m_ghosts; }
    float GetTeamColorFactor() const { return m_teamColorFactor; }
    Quarn3D_LightingMaterial* GetMaterial() const { return m_material; }

private:
    void Add(GameObject& object);
    void Clear();

    std::list<GameObjectSpirit*> m_ghosts;  // owned, in creation order
    Quarn3D_LightingMaterial* m_material = nullptr;
    float m_teamColorFactor = 0.0f;
};
Ghost& GetGhostFeature();

// The set-up's ghost flag; off without a set-up.
bool GhostsEnabled();
