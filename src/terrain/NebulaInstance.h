// The picture of a nebula: its render instance keeps a copy of the cloud's
// particles that the engine's lighting pass colours once, the impostor the
// engine draws distant clouds through, and the transform it was drawn with.
// Each frame the game camera refreshes the impostors that went stale
// (RenderNebulaClouds), the nebulas the world pass draws queue themselves
// and draw their lightning, and the frame draws the queue after each pass
// (DrawQueuedNebulas). Nothing here changes the simulation: the lit colours
// are this machine's alone.
// Threads: the device-owning thread. State: presentation only.
#pragma once

#include <string>
#include <vector>

#include "object/GameObjectInstance.h"
#include "render/Quarn3D_CloudUtil.h"

class Nebula;
class Quarn3D_Camera;

class NebulaInstance : public GameObjectInstance {
public:
    explicit NebulaInstance(Nebula* nebula) : m_nebula(nebula) {}
    ~NebulaInstance() override;

    // The volume's sphere (round the nebula's origin) against the frustum.
    bool IsVisible(Quarn3D_Camera* camera) override;
    // The particles again from the nebula; lit now when asked and the
    // nebula has particles.
    void Rebuild(bool buildNow);
    void EnsureLit();
    // The engine's view of the cloud for this frame.
    Quarn3D_NebulaView& View();
    void Forget() { m_nebula = nullptr; }

    Nebula* GetNebula() const { return m_nebula; }
    bool IsLit() const { return m_lit; }
    const std::vector<Quarn3D_CloudPuff>& GetPuffs() const { return m_puffs; }
    Quarn3D_NebulaImpostorState& GetImpostor() { return m_impostor; }

private:
    Nebula* m_nebula = nullptr;
    std::vector<Quarn3D_CloudPuff> m_puffs;
    Quarn3D_NebulaImpostorState m_impostor;
    Quarn3D_NebulaView m_view;
    Matrix34 m_drawnTransform = Matrix34Identity;
    bool m_lit = false;
    size_t m_sourceCount = 0;
};

// Every nebula with particles whose impostor went stale for the camera is
// drawn again into it (from the game camera's frame update).
void RenderNebulaClouds(Quarn3D_Camera* camera);
// The nebulas queued in this pass draw and the queue empties.
void DrawQueuedNebulas(Quarn3D_Camera* camera);
// The nebula is drawn in this frame's pass (its render step queues it).
void QueueNebulaForDrawing(Nebula* nebula);
void ForgetQueuedNebula(Nebula* nebula);
// Device loss and reset: the impostors go and come back when next drawn.
void ReleaseNebulaDeviceResources();
void RestoreNebulaDeviceResources();
// The nebulas' debug console commands (declared at static initialisation
// through the empty debug-command registration: no console reaches them).
// ":debugReloadNebulas" rebuilds and lights every nebula's instance;
// ":ToggleImposteur" flips "g_bUseImposteurs".
std::string DebugReloadNebulas(const char* argument);
std::string DebugToggleImposteur(const char* argument);
