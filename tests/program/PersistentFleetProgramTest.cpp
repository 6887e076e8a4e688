// A persistent fleet through the program: the concord default fleet of the
// player's slot read from its file, two of its ships chosen and named as
// the mission screen leaves them, and the starter skirmish opened by the
// program's own loop builds them around the player's start path with their
// labels and craft names, once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramProcessFixture.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "program/Program.h"
#include "rules/PersistentFleet.h"

namespace {

struct FleetSeen {
    int updates = 0;
    bool looked = false;
    std::vector<std::string> labels, names;
    std::vector<float> fromCamera;
    std::vector<int32_t> teams;
    bool stillPending = true;
    size_t shipsLeft = 99;
    size_t created = 0;
    std::string all;                  // the team's crafts, for the message
    std::vector<std::string> wanted;  // the chosen entries' labels
};
FleetSeen* s_seen = nullptr;

void Look(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_seen) return;
    FleetSeen& s = *s_seen;
    if (++s.updates < 5 || s.looked) return;
    s.looked = true;
    const AiPath* camera = AiPath::Find("Camera_1");
    for (const std::string& wanted : s.wanted) {
        const char* label = wanted.c_str();
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            if (!o->GetName() || std::strcmp(o->GetName(), label) != 0 || !o->IsCraft()) continue;
            s.labels.push_back(label);
            s.names.push_back(static_cast<Craft*>(o)->GetCraftName());
            s.teams.push_back(o->GetTeam());
            if (camera && camera->GetPointCount() > 0)
                s.fromCamera.push_back(float((o->GetPosition() - camera->GetPoint(0)).Length()));
        }
    }
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && o->GetTeam() == 1)
            s.all += std::string(o->GetName() ? o->GetName() : "-") + "/" + o->GetOdfName() + " ";
    s.stillPending = GetFleet(0).IsPending();
    s.shipsLeft = GetFleet(0).GetShips().size();
    s.created = GetFleet(0).GetCreatedShips().size();
    g_Program.RequestClose();
}

class PersistentFleetProgram : public StarterSkirmishWindowFixture {};

TEST_F(PersistentFleetProgram, ATwoShipSelectionPendingForSlotZeroStandsAroundCameraOne) {
    ASSERT_TRUE(LoadSlotFleet(0)) << "concord's default fleet lists the set-up's era";
    PersistentFleet& fleet = GetFleet(0);
    ASSERT_GE(fleet.GetShips().size(), 3u);
    fleet.GetShips()[0].craftName = fleet.KeepText("Lodestone");
    fleet.GetShips()[1].craftName = fleet.KeepText("Wayfarer");
    fleet.SetSelection({0, 1});
    SetFleetPending(0, true);
    FleetSeen seen;
    // The era's list: the labels are the names with their places.
    seen.wanted = {fleet.GetShips()[0].label, fleet.GetShips()[1].label};
    EXPECT_EQ(
        seen.wanted[0],
        std::string(fleet.GetShips()[0].definition.GetName()).substr(0, seen.wanted[0].size() - 2) + "_0");
    s_seen = &seen;
    RunWithStepHooks(&Look, nullptr);
    s_seen = nullptr;
    ASSERT_TRUE(seen.looked);
    ASSERT_EQ(seen.labels.size(), 2u) << "each chosen ship once, by its label: " << seen.all;
    EXPECT_EQ(seen.names[0], "Lodestone");
    EXPECT_EQ(seen.names[1], "Wayfarer");
    for (size_t i = 0; i < seen.labels.size(); ++i) {
        EXPECT_EQ(seen.teams[i], 1) << seen.labels[i];
        ASSERT_LT(i, seen.fromCamera.size());
        EXPECT_LT(seen.fromCamera[i], 1500.0f) << seen.labels[i] << " stands around Camera_1";
    }
    EXPECT_FALSE(seen.stillPending);
    EXPECT_EQ(seen.created, 2u);
    EXPECT_EQ(seen.shipsLeft, 1u) << "the built entries left the fleet";
}

}  // namespace
