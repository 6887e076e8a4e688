// The two queues of a wormhole: the entry queue leads a craft along a
// three-point path into the wormhole, faster and stretched the nearer it
// comes, and hands it to the wormhole at the end; the exit queue runs the
// same kind of path backwards out of the partner and gives the craft its
// order after the passage.
// Threads: main thread only. State: simulation state (the stretch is only
// drawn).
#pragma once

#include "terrain/QueueManager.h"

class Wormhole;

class WormholeQueueManager : public SplineQueueManager {
public:
    WormholeQueueManager(Wormhole* owner, const Vector3& point, bool exit);
    const char* GetName() const override { return m_exit ? "WormholeExitQueue" : "WormholeQueue"; }
    // Within 2 x (both radii) of the centre the craft's own position; else
    // that far from the centre toward the craft, raised by half of it.
    Vector3 GetQueuePosition(const Craft& craft) const override;
    // At stage 2, or beyond "ScaleEffectRange".
    bool CanLeave(const Craft& craft) const override;
    void Simulate(float dt) override;
    // A craft already queued anywhere is ignored.
    void Add(Craft& craft) override;
    void OnAdd(Craft& craft) override;
    void OnRemove(Craft& craft) override;
    void BuildPath(Craft& craft) override;
    bool OnArrive(Craft& craft, float dt) override;

    Wormhole* GetWormhole() const;
    bool IsExit() const { return m_exit; }

protected:
    bool m_exit = false;
};

class WormholeExitQueueManager : public WormholeQueueManager {
public:
    WormholeExitQueueManager(Wormhole* owner, const Vector3& point)
        : WormholeQueueManager(owner, point, true) {}
};
