// Where the starting fleets come in, through the game's own opening on the
// starter map: in the planet conquest each side starts at its starbase (its
// only shipyard), which becomes the team's start position; in the Teams
// game on the same map the sides start at their "Camera_" points, 800 in
// front of the starbases. Teams without a shipyard keep no start position.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "program/Program.h"
#include "program/LoopMode.h"
#include "program/ProgramWiring.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "terrain/Shipyard.h"

namespace {

// The crafts that stood before the starting fleets came in.
std::set<uint32_t>* s_beforeFleets = nullptr;

void NoteMapCrafts(const char* step, void*) {
    if (!s_beforeFleets || std::string(step) != "TeamRelations") return;
    for (const Craft* c : Craft::GetCraftList()) s_beforeFleets->insert(c->GetHandle());
}

struct StartCase {
    const char* session;
    int32_t gameType;
    bool atShipyards;
};

class ConquestStart : public StarterSkirmishFixture, public ::testing::WithParamInterface<StartCase> {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_conquest_start_");
        if (HasFatalFailure()) return;
        InstallProgramHooks();
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_beforeFleets = nullptr;
        if (!m_entered) return;
        LoopModeResetStack();
        LeaveSkirmish();
    }

    static Vector3 CameraPoint(int32_t team) {
        char label[16];
        std::snprintf(label, sizeof label, "Camera_%d", int(team));
        const AiPath* path = AiPath::Find(label);
        return path && path->GetPointCount() > 0 ? path->GetPoint(0) : Vector3(-1.0f, -1.0f, -1.0f);
    }
};

TEST_P(ConquestStart, EachSideStartsWhereTheGameTypeSays) {
    const StartCase& c = GetParam();
    LoopModeResetStack();
    OpenInstantActionSession(c.session);
    Transport* transport = Transport::GetSessionTransport();
    ASSERT_NE(transport, nullptr);
    GameSetup* setup = transport->GetGameSetup();
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->GetGameType(), c.gameType);
    m_map = setup->GetMapFileName();
    std::set<uint32_t> before;
    s_beforeFleets = &before;
    Program::SetStepHook(&NoteMapCrafts, nullptr);
    ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    Program::SetStepHook(nullptr, nullptr);
    s_beforeFleets = nullptr;
    ASSERT_FALSE(before.empty()) << "the map's crafts were noted before the fleets came in";

    for (int32_t team = 1; team <= 2; ++team) {
        SCOPED_TRACE("team " + std::to_string(team));
        std::vector<const Shipyard*> yards;
        for (const Shipyard* y : Shipyard::GetShipyardList())
            if (y->GetTeam() == team) yards.push_back(y);
        ASSERT_EQ(yards.size(), 1u) << "the side's starbase is its only shipyard";
        const Vector3 yard = yards[0]->GetPosition();
        const Vector3 camera = CameraPoint(team);
        ASSERT_NE(camera.x, -1.0f) << "the map has the side's camera path";
        ASSERT_GT((yard - camera).Length(), 700.0f) << "the starbase stands away from the camera point";
        const Vector3 expected = c.atShipyards ? yard : camera;
        const Vector3 other = c.atShipyards ? camera : yard;
        const Team* t = GetTeam(team);
        ASSERT_NE(t, nullptr);
        EXPECT_LT((t->GetStartPosition() - expected).Length(), 0.01f);
        int fleet = 0;
        for (const Craft* craft : Craft::GetCraftList()) {
            if (craft->GetTeam() != team || before.count(craft->GetHandle())) continue;
            ++fleet;
            const Vector3 at = craft->GetPosition();
            SCOPED_TRACE(craft->GetOdfName());
            // The fleet's places lie 300 around the start, or the spawn
            // spiral's first free point where a place lies in the starbase.
            EXPECT_LT((at - expected).Length(), 700.0f);
            EXPECT_LT((at - expected).Length(), (at - other).Length());
        }
        EXPECT_GT(fleet, 0) << "the side's starting fleet came in";
    }
    // No shipyard gives the other teams a start position.
    for (int32_t team = 3; team < kTeamTableSize; ++team) {
        const Team* t = GetTeam(team);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->startPosition.x, -1.0f) << "team " << team;
        EXPECT_EQ(t->startPosition.z, -1.0f) << "team " << team;
    }
}

INSTANTIATE_TEST_SUITE_P(StarterMap, ConquestStart,
                         ::testing::Values(StartCase{"sol/kld_mp04_conquest.ias", GAMETYPE_PLANETCONQUER,
                                                     true},
                                           StartCase{"sol/kld_mp04_test_map.ias", GAMETYPE_TEAMS, false}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.atShipyards ? "PlanetConquest" : "Teams");
                         });

}  // namespace
