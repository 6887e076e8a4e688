// Render instances that belong to no scene walk (interface models, station
// and ordnance models): two lists the engine draws at two fixed points of a
// frame, and the collection of instances whose owner let them go (active
// flag cleared). The manager owns and deletes the instances it holds.
// Threads: the main thread; no lock. State: presentation only.
#pragma once

#include <vector>

class Quarn3D_Camera;
class Quarn3D_Instance;
class Quarn3D_Effect;

// How an instance with an override effect draws: every mesh once with that
// effect (the world renderer's effect walk sets it; without it the instance
// draws itself normally).
using Quarn3D_EffectInstanceDraw = void (*)(Quarn3D_Instance* instance, Quarn3D_Effect* effect,
                                            Quarn3D_Camera* camera);
void Quarn3D_SetEffectInstanceDraw(Quarn3D_EffectInstanceDraw draw);

class RenderableManager {
public:
    RenderableManager() = default;
    ~RenderableManager();
    RenderableManager(const RenderableManager&) = delete;
    RenderableManager& operator=(const RenderableManager&) = delete;

    void AddInstance(Quarn3D_Instance* instance, bool second);
    void RemoveInstance(Quarn3D_Instance* instance);
    void RenderFirstList() { RenderList(m_first); }
    void RenderSecondList() { RenderList(m_second); }
    void RenderInstance(Quarn3D_Instance* instance);

    const std::vector<Quarn3D_Instance*>& FirstList() const { return m_first; }
    const std::vector<Quarn3D_Instance*>& SecondList() const { return m_second; }

private:
    void RenderList(std::vector<Quarn3D_Instance*>& list);
    static void Append(std::vector<Quarn3D_Instance*>& list, Quarn3D_Instance* instance);
    std::vector<Quarn3D_Instance*> m_first;
    std::vector<Quarn3D_Instance*> m_second;
};
