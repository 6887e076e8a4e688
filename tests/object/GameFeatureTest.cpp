/*
 * Probes named after real feature classes append a line to the shared g_calls from every pass they
 * override, and the one test drives the passes in game order: system open, pre-load, post-load,
 * update, simulate, render, close. Calls() then picks one pass out of the log by its prefix, so
 * the order of the features can be compared pass by pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/GameObjectServices.h"
#include "object/GameFeature.h"

namespace {

std::vector<std::string> g_calls;

class Probe : public GameFeature {
public:
    explicit Probe(const char* name) : m_name(name) {}
    const char* GetFeatureName() const override { return m_name; }
    void SystemOpen() override { g_calls.push_back(std::string("open ") + m_name); }
    void GameOpenPreLoad() override { g_calls.push_back(std::string("pre ") + m_name); }
    void GameClose() override { g_calls.push_back(std::string("close ") + m_name); }
    void Update(float) override { g_calls.push_back(std::string("update ") + m_name); }
    void Simulate(float) override { g_calls.push_back(std::string("sim ") + m_name); }
    void Render(Quarn3D_Camera*, bool) override { g_calls.push_back(std::string("render ") + m_name); }
    const char* m_name;
};

// Only the probes' calls, in order.
std::vector<std::string> Calls(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& c : g_calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

TEST(GameFeatures, PrioritiesThenGreaterClassNamesFirstAndFlagsGateThePlainPasses) {
    Probe worker("WorkerBee"), building("BuildingEffect"), handles("EntityPointerManager"),
        camera("TacticalCamera");
    // A negative close priority moves EntityPointerManager behind BuildingEffect in the close
    // pass, though by name it would come third.
    handles.m_closePriority = -1;
    camera.m_simulateEnabled = 0;
    worker.m_updateEnabled = 1;
    building.m_runPriority = 5;  // first in the per-cycle passes once post-load sorted
    g_calls.clear();

    // Names sort descending here: W, T, E, B. BuildingEffect already has run priority 5, yet stays
    // last in this pass and in the pre-load one.
    GameFeaturesSystemOpen();
    EXPECT_EQ(Calls("open "), (std::vector<std::string>{"open WorkerBee", "open TacticalCamera",
                                                        "open EntityPointerManager", "open BuildingEffect"}));
    static int teamsMade;
    // Static storage lets the captureless lambda below reach the counter; the reset keeps a
    // repeated run of the test from starting at 1.
    teamsMade = 0;
    GetGameObjectServices().createTeams = [] {
        ++teamsMade;
        g_calls.push_back("pre teams");
    };
    GameFeaturesGameOpenPreLoad();
    // The services object is global, so a hook left in place would still fire in later tests.
    GetGameObjectServices().createTeams = nullptr;
    EXPECT_EQ(teamsMade, 1);
    EXPECT_EQ(Calls("pre "), (std::vector<std::string>{"pre teams", "pre WorkerBee", "pre TacticalCamera",
                                                       "pre EntityPointerManager", "pre BuildingEffect"}));
    GameFeaturesGameOpenPostLoad();
    GameFeaturesUpdate(0.1f);
    GameFeaturesSimulate(0.1f);
    GameFeaturesRender(nullptr, true);
    EXPECT_EQ(Calls("update "), (std::vector<std::string>{"update WorkerBee"}));
    // The simulate flag of the camera is clear; the run priority puts
    // BuildingEffect first.
    EXPECT_EQ(Calls("sim "),
              (std::vector<std::string>{"sim BuildingEffect", "sim WorkerBee", "sim EntityPointerManager"}));
    EXPECT_EQ(Calls("render ").front(), "render BuildingEffect");
    GameFeaturesGameClose();
    EXPECT_EQ(Calls("close "),
              (std::vector<std::string>{"close WorkerBee", "close TacticalCamera", "close BuildingEffect",
                                        "close EntityPointerManager"}));
}

}  // namespace
