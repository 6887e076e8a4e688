// The game feature registry: long-lived singletons that take part in the
// fixed stages of the program's life (system open and close, game pre-load,
// post-load, close, and the per-cycle and per-frame passes). Every feature is
// one global object; its constructor appends it to the one feature list, and
// the program calls only the nine dispatch functions below.
//
// Sorted passes order by that pass's priority (higher first), ties by the
// feature's plain class name, greater first (byte-wise). Update, Simulate and
// Render never sort: they walk the order the last sorted pass left, which is
// the run-priority order set at the end of the post-load pass.
//
// Threads: main thread only. State: the list is process state; what the
// features do in Update and Simulate is simulation state.
#pragma once

#include <cstdint>

class Quarn3D_Camera;

class GameFeature {
public:
    GameFeature();
    // Features are globals that live for the whole run; one that is
    // destroyed (a test's) leaves the list.
    virtual ~GameFeature();
    GameFeature(const GameFeature&) = delete;
    GameFeature& operator=(const GameFeature&) = delete;

    // The most-derived class's plain name, the tie-break of sorted passes.
    virtual const char* GetFeatureName() const = 0;

    virtual void SystemOpen() {}
    virtual void SystemClose() {}
    virtual void GameOpenPreLoad() {}
    virtual void GameOpenPostLoad() {}
    virtual void GameClosePre() {}
    virtual void GameClose() {}
    virtual void Update(float /*dt*/) {}
    virtual void Simulate(float /*dt*/) {}
    // Never dispatched by the registry.
    virtual void RequestMips(int32_t /*value*/) {}
    virtual void Render(Quarn3D_Camera* /*camera*/, bool /*playerView*/) {}

    int32_t m_systemOpenPriority = 0;
    int32_t m_systemClosePriority = 0;
    int32_t m_preLoadPriority = 0;
    int32_t m_postLoadPriority = 0;
    int32_t m_closePrePriority = 0;
    int32_t m_closePriority = 0;
    int32_t m_runPriority = 0;  // orders Update, Simulate and Render
    uint8_t m_updateEnabled : 1;
    uint8_t m_simulateEnabled : 1;
    uint8_t m_renderEnabled : 1;
};

void GameFeaturesSystemOpen();
void GameFeaturesSystemClose();
// Builds the new game's team table first (GameObjectServices::createTeams).
void GameFeaturesGameOpenPreLoad();
// Ends by re-sorting the list by run priority.
void GameFeaturesGameOpenPostLoad();
void GameFeaturesGameClosePre();
void GameFeaturesGameClose();
void GameFeaturesUpdate(float dt);
void GameFeaturesSimulate(float dt);
void GameFeaturesRender(Quarn3D_Camera* camera, bool playerView);

// The list in its current order (tests and diagnostics).
int32_t GameFeatureCount();
GameFeature* GameFeatureAt(int32_t index);
