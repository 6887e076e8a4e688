/*
 * Keeps the feature pointers in one vector and runs each stage of the program as a sort followed
 * by a walk. Sorting reorders the shared vector itself, so GameFeaturesGameOpenPostLoad must come
 * after the other opening stages for the unsorted passes to see run order.
 */
#include "object/GameFeature.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "object/GameObjectServices.h"

namespace {

// Made by the first feature constructor, whatever the order of static
// construction.
std::vector<GameFeature*>& List() {
    // Allocated and not freed, so a feature destroyed during static destruction can still take
    // itself off the list.
    static std::vector<GameFeature*>* s_list = new std::vector<GameFeature*>();
    return *s_list;
}

// Higher priority first; equal priorities: the greater class name first.
void SortBy(int32_t GameFeature::*priority) {
    std::vector<GameFeature*>& list = List();
    std::sort(list.begin(), list.end(), [priority](const GameFeature* a, const GameFeature* b) {
        // std::sort is not stable, so two features with equal priority and equal name have no
        // defined order.
        if (a->*priority != b->*priority) return a->*priority > b->*priority;
        return std::strcmp(a->GetFeatureName(), b->GetFeatureName()) > 0;
    });
}

// By index, so the per-cycle passes allocate nothing.
template <typename Fn>
void Walk(Fn fn) {
    std::vector<GameFeature*>& list = List();
    // The size is read again at each step, so a feature constructed during a pass is appended and
    // reached by that same pass.
    for (size_t i = 0; i < list.size(); ++i) fn(*list[i]);
}

}  // namespace

// Update is off until a feature asks for it; Simulate and Render are on.
GameFeature::GameFeature() : m_updateEnabled(0), m_simulateEnabled(1), m_renderEnabled(1) {
    // Stores just the pointer: the derived class is not built yet, so its name and priorities
    // cannot be read here.
    List().push_back(this);
}

GameFeature::~GameFeature() {
    std::vector<GameFeature*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void GameFeaturesSystemOpen() {
    SortBy(&GameFeature::m_systemOpenPriority);
    Walk([](GameFeature& f) { f.SystemOpen(); });
}

void GameFeaturesSystemClose() {
    SortBy(&GameFeature::m_systemClosePriority);
    Walk([](GameFeature& f) { f.SystemClose(); });
}

void GameFeaturesGameOpenPreLoad() {
    if (GetGameObjectServices().createTeams) GetGameObjectServices().createTeams();
    SortBy(&GameFeature::m_preLoadPriority);
    Walk([](GameFeature& f) { f.GameOpenPreLoad(); });
}

void GameFeaturesGameOpenPostLoad() {
    SortBy(&GameFeature::m_postLoadPriority);
    Walk([](GameFeature& f) { f.GameOpenPostLoad(); });
    SortBy(&GameFeature::m_runPriority);
}

void GameFeaturesGameClosePre() {
    SortBy(&GameFeature::m_closePrePriority);
    Walk([](GameFeature& f) { f.GameClosePre(); });
}

void GameFeaturesGameClose() {
    SortBy(&GameFeature::m_closePriority);
    Walk([](GameFeature& f) { f.GameClose(); });
}

void GameFeaturesUpdate(float dt) {
    Walk([dt](GameFeature& f) {
        if (f.m_updateEnabled) f.Update(dt);
    });
}

void GameFeaturesSimulate(float dt) {
    Walk([dt](GameFeature& f) {
        if (f.m_simulateEnabled) f.Simulate(dt);
    });
}

void GameFeaturesRender(Quarn3D_Camera* camera, bool playerView) {
    Walk([camera, playerView](GameFeature& f) {
        if (f.m_renderEnabled) f.Render(camera, playerView);
    });
}

int32_t GameFeatureCount() { return static_cast<int32_t>(List().size()); }

GameFeature* GameFeatureAt(int32_t index) {
    std::vector<GameFeature*>& list = List();
    return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index)]
                                                                   : nullptr;
}
