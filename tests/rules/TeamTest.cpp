/*
 * Tests the nine teams of a game: relations, visibility masks, view grants, attack counts,
 * captains, start positions, and what a game set-up gives them. CreateTeams fills a global table
 * that GetTeam reads, and DestroyTeams clears it. Relation changes reach the visibility masks when
 * UpdateTeams or RecomputeMasks runs, so the tests call one before they look. Time comes from a
 * clock the tests set by hand, which makes the attack intervals exact.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/MsgRouter.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "net/AiPath.h"
#include "support/LogCapture.h"
#include "support/TwoSidedSetup.h"

namespace {

// The time the teams see. It is a global so that the captureless lambda given to SetTeamClock can
// read it.
float s_now = 0.0f;

void ExpectAt(const Vector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

class Teams : public ::testing::Test {
protected:
    void SetUp() override {
        s_now = 0.0f;
        // Installed before the teams exist and removed after they are gone, so no team runs
        // without the test's clock.
        SetTeamClock([] { return s_now; });
        CreateTeams();
    }
    void TearDown() override {
        DestroyTeams();
        SetTeamClock(nullptr);
        // Captain counts are kept apart from the teams, so destroying the teams is not relied on
        // to clear them.
        ClearCaptainCounts();
    }
};

TEST_F(Teams, WorldTeamSeesEveryoneEvenAsEnemy) {
    Team* world = GetTeam(0);
    ASSERT_NE(world, nullptr);
    for (int32_t i = 1; i < 9; ++i) EXPECT_TRUE(world->IsEnemyOf(i));
    world->RecomputeMasks();
    // 0x1ff has nine bits set, one for each team from 0 to 8. An ordinary team such as 4 starts
    // with its own bit alone, 1 << 4.
    EXPECT_EQ(world->visibleTeamsMask, 0x1ffu);
    EXPECT_EQ(world->sharedViewMask, 0x1u);  // only itself: no world rule here
    EXPECT_EQ(GetTeam(4)->visibleTeamsMask, 1u << 4);
}

TEST_F(Teams, OneSidedAllianceIsOnlyMutualNeutral) {
    GetTeam(2)->SetRelation(3, Team::ALLY);
    GetTeam(3)->SetRelation(2, Team::NEUTRAL);
    UpdateTeams(0.1f);
    EXPECT_TRUE(GetTeam(2)->IsAllyOf(3));
    // The mutual relation is the weaker of the two sides: ALLY one way and NEUTRAL the other give
    // NEUTRAL, whichever team is asked.
    EXPECT_EQ(GetTeam(2)->GetMutualRelation(3), Team::NEUTRAL);
    EXPECT_TRUE(GetTeam(3)->IsMutualNeutral(2));
    EXPECT_EQ(GetTeam(2)->visibleTeamsMask & (1u << 3), 0u);
    EXPECT_EQ(GetTeam(3)->visibleTeamsMask & (1u << 2), 0u);
    // Now both sides say ALLY, and the next update opens the view.
    GetTeam(3)->SetRelation(2, Team::ALLY);
    UpdateTeams(0.1f);
    EXPECT_NE(GetTeam(3)->visibleTeamsMask & (1u << 2), 0u);
}

TEST_F(Teams, ViewGrantsCountUntilTheLastGoes) {
    // Grants are counted, not switched: two adds need two removals. The bit survives the first
    // removal and is gone after the second without another UpdateTeams.
    AddViewGrant(1, 4);
    AddViewGrant(1, 4);
    UpdateTeams(0.1f);
    EXPECT_NE(GetTeam(1)->visibleTeamsMask & (1u << 4), 0u);
    RemoveViewGrant(1, 4);
    EXPECT_NE(GetTeam(1)->visibleTeamsMask & (1u << 4), 0u);
    RemoveViewGrant(1, 4);
    EXPECT_EQ(GetTeam(1)->visibleTeamsMask & (1u << 4), 0u);
    // A removal with no grant left must not go negative (it would read as a grant).
    RemoveViewGrant(1, 4);
    EXPECT_EQ(GetViewGrant(1, 4), 0);
    EXPECT_EQ(GetTeam(1)->visibleTeamsMask & (1u << 4), 0u);
}

TEST_F(Teams, TeamNumbersOutsideTheTableAreRefused) {
    // Valid numbers run from 0 to 8, so these are one below, one above and far above. Reads give a
    // fixed answer (no team, no grant, ENEMY, damage allowed), and the writes must pass without
    // touching a table.
    for (int32_t bad : {-1, 9, 1000}) {
        EXPECT_EQ(GetTeam(bad), nullptr);
        AddViewGrant(1, bad);
        AddViewGrant(bad, 1);
        EXPECT_EQ(GetViewGrant(bad, 1), 0);
        EXPECT_EQ(GetTeam(1)->GetRelation(bad), Team::ENEMY);
        GetTeam(1)->SetRelation(bad, Team::ALLY);
        GetTeam(1)->NoteAllyShipAttack(bad);
        EXPECT_TRUE(IsDamageAllowed(bad));
    }
}

TEST_F(Teams, AllyAttacksCountOncePerInterval) {
    Team* victim = GetTeam(1);
    // Hits count only when the victim regards the attacker as an ally, so the relation has to come
    // first.
    victim->SetRelation(2, Team::ALLY);
    s_now = 10.0f;
    victim->NoteAllyShipAttack(2);
    s_now = 10.5f;
    victim->NoteAllyShipAttack(2);
    // Half a second after the first hit is still the same attack on a ship, so the count stays at
    // 1.
    EXPECT_EQ(victim->allyShipAttacks[2], 1);
    s_now = 20.0f;
    victim->NoteAllyStationAttack(2);
    s_now = 20.06f;
    victim->NoteAllyStationAttack(2);
    // Stations use a much shorter interval: 0.06 seconds later already counts as a second attack.
    EXPECT_EQ(victim->allyStationAttacks[2], 2);
    // An enemy's hits are not counted.
    victim->NoteAllyShipAttack(3);
    EXPECT_EQ(victim->allyShipAttacks[3], 0);
}

TEST_F(Teams, DamageSwitchesAndTeamText) {
    SetDamageAllowed(3, false);
    EXPECT_FALSE(IsDamageAllowed(3));
    EXPECT_TRUE(IsDamageAllowed(2));
    // Minus one stands for all teams at once.
    SetDamageAllowed(-1, false);
    for (int32_t i = 0; i < 9; ++i) EXPECT_FALSE(IsDamageAllowed(i));
    DestroyTeams();
    // Destroying the teams switches damage back on, so a ban cannot leak into the next game.
    for (int32_t i = 0; i < 9; ++i) EXPECT_TRUE(IsDamageAllowed(i));
    std::string longText(700, 'a');
    SetTeamText(longText.c_str());
    // 700 characters are cut to 511.
    EXPECT_EQ(std::strlen(GetTeamText()), 511u);
    CreateTeams();
    EXPECT_STREQ(GetTeamText(), "");
}

TEST_F(Teams, CaptainPools) {
    Team* team = GetTeam(1);
    // An empty pool gives 0, so 0 is no captain's number.
    EXPECT_EQ(team->TakeCaptain(), 0);
    // The file does not exist; the test needs only a race object whose name it can fill in by
    // hand.
    Race concord(ParameterDB("no_such_race.odf"));
    std::snprintf(concord.name, sizeof concord.name, "%s", "concord");
    Race skarn(ParameterDB("no_such_race.odf"));
    std::snprintf(skarn.name, sizeof skarn.name, "%s", "skarn");
    // The first count belongs to concord and the last to skarn, as the pool sizes below show.
    const int32_t fewCounts[4] = {5, 0, 0, 3};
    SetCaptainCounts(fewCounts);
    team->race = &concord;
    FillCaptainPool(*team, 77);
    EXPECT_TRUE(team->captainPool.empty());  // 1..5 are the named captains
    const int32_t counts[4] = {12, 0, 0, 8};
    SetCaptainCounts(counts);
    FillCaptainPool(*team, 77);
    // Numbers 6 to 12 make seven captains, as the first five are held back.
    ASSERT_EQ(team->captainPool.size(), 7u);
    EXPECT_FALSE(team->HasCaptain(5));
    EXPECT_TRUE(team->HasCaptain(6));
    const std::vector<int32_t> first = team->captainPool;
    FillCaptainPool(*team, 77);
    // The refill replaces the old pool instead of adding to it, and the same seed gives the same
    // order. Nodes that shuffled differently would draw different captains.
    EXPECT_EQ(team->captainPool, first);  // one set-up shuffles alike on every node
    const int32_t last = first.back();
    // Captains are drawn from the back of the pool, so the order after the shuffle decides who
    // comes next.
    EXPECT_EQ(team->TakeCaptain(), last);
    EXPECT_FALSE(team->HasCaptain(last));
    team->RemoveCaptain(first.front());
    // Seven, less the one taken and the one removed by number.
    EXPECT_EQ(team->captainPool.size(), 5u);
    // Seeds near the top of the range (the set-up draws up to 2^31 - 1) shuffle too.
    FillCaptainPool(*team, 2147483647);
    EXPECT_EQ(team->captainPool.size(), 7u);
    const std::vector<int32_t> high = team->captainPool;
    FillCaptainPool(*team, 2147483647);
    EXPECT_EQ(team->captainPool, high);
    GetTeam(2)->race = &skarn;
    FillCaptainPool(*GetTeam(2), 77);
    // All eight of skarn's captains are in the pool; nothing is held back for this race.
    EXPECT_EQ(GetTeam(2)->captainPool.size(), 8u);
}

TEST_F(Teams, StartPositionStoredThenPathThenBoxCentre) {
    GetTerramap().Set(0, 0, 0, 4000, 0, 2000);
    Team* team = GetTeam(2);
    // With no stored position and no path, the centre of the map box is used: half of 4000 and
    // half of 2000.
    ExpectAt(team->GetStartPosition(), 2000, 0, 1000);
    // The path is never handed to the team. GetStartPosition finds it by its name, which ends in
    // the team number.
    AiPath* path = new AiPath("Camera_2");
    path->AppendPoint(Vector3(10, 20, 30));
    ExpectAt(team->GetStartPosition(), 10, 20, 30);
    // A stored position wins over the path, even with -1 in two of its components.
    team->startPosition = Vector3(5, -1, -1);
    ExpectAt(team->GetStartPosition(), 5, -1, -1);
    delete path;
}

// No timeline is ever loaded: the era is 0 and every class allowed; the
// missing timeline is told once per team, not at every question.
TEST_F(Teams, WithoutATimelineTheEraIsZeroAndToldOncePerTeam) {
    // Counts how often the message occurs, as a plain find would not tell one from six.
    const auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("no timeline loaded"); at != std::string::npos;
             at = text.find("no timeline loaded", at + 1))
            ++n;
        return n;
    };
    LogCapture capture;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetTeam(2)->GetEra(), 0);
        EXPECT_EQ(GetTeam(3)->GetEra(), 0);
    }
    // Six questions went to two teams, and each team logged the message once.
    EXPECT_EQ(count(capture.Finish()), 2u);
    OdfId id;
    id.SetName("concord_cruiser.odf");
    EXPECT_TRUE(GetTeam(2)->IsUnlocked(id));
    // A new game's teams tell it again.
    DestroyTeams();
    // Whether the message was given is remembered per team, so new teams start afresh.
    CreateTeams();
    LogCapture again;
    EXPECT_EQ(GetTeam(2)->GetEra(), 0);
    EXPECT_EQ(count(again.Finish()), 1u);
}

TEST_F(Teams, StartingRelationsFollowTheSides) {
    GameSetup setup(nullptr, true, 0, 0);
    setup.SetGameType(GAMETYPE_TEAMS);
    // Slots 0, 1 and 2 play teams 1, 2 and 3. Teams 1 and 3 share side 0, and team 2 stands alone
    // on side 1.
    const int32_t teams[] = {1, 2, 3};
    const int32_t sides[] = {0, 1, 0};
    for (int32_t slot = 0; slot < 3; ++slot) {
        setup.SetSlotType(slot, slot == 0 ? SetupSlotType::Human : SetupSlotType::ComputerMedium);
        setup.SetSlotTeam(slot, teams[slot]);
        setup.SetSlotSide(slot, sides[slot]);
    }
    // Makes sure that the set-up accepted the last slot before the relations are built from it.
    ASSERT_EQ(setup.GetSlotTeam(2), 3);
    SetStartingRelations(&setup);
    // Same side gives ALLY and different sides ENEMY. Team 0 is NEUTRAL to the others, teams
    // without a slot are enemies, and each team is its own ally, team 0 included.
    const struct {
        int32_t a, b, relation;
    } cases[] = {{1, 3, Team::ALLY},    {3, 1, Team::ALLY},    {1, 2, Team::ENEMY},
                 {0, 2, Team::NEUTRAL}, {5, 0, Team::NEUTRAL}, {5, 6, Team::ENEMY},
                 {4, 4, Team::ALLY},    {0, 0, Team::ALLY},    {2, 5, Team::ENEMY}};
    for (const auto& c : cases) EXPECT_EQ(GetTeam(c.a)->GetRelation(c.b), c.relation) << c.a << " to " << c.b;
}

TEST_F(Teams, SlotColorsReachBothIndexesOutsideMissions) {
    GameSetup setup(nullptr, true, 0, 0);
    setup.SetGameType(GAMETYPE_TEAMS);
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotTeam(0, 2);
    setup.SetSlotColor(0, 5);
    // Read back from the set-up, so the test compares with what the slot really holds and not with
    // the number asked for.
    const int32_t color = setup.GetSlotColor(0);
    ApplySlotColors(&setup);
    EXPECT_EQ(GetTeam(2)->colorIndex, color);
    EXPECT_EQ(GetTeam(2)->mapColorIndex, color);
    EXPECT_EQ(GetTeam(1)->colorIndex, 0);
    setup.SetGameType(GAMETYPE_MISSION);
    // Cleared first: if a mission applied slot colours, the index would jump back to the slot's
    // value.
    GetTeam(2)->SetColorIndex(0);
    ApplySlotColors(&setup);
    EXPECT_EQ(GetTeam(2)->colorIndex, 0);
}

TEST_F(Teams, CooperativeGameGivesTeamsSevenAndEightRedAndWhite) {
    GameSetup setup(nullptr, true, 0, 0);
    setup.SetGameType(GAMETYPE_COOPERATIVE);
    ASSERT_EQ(setup.GetGameType(), GAMETYPE_COOPERATIVE);
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotTeam(0, 1);
    setup.SetSlotColor(0, 3);
    setup.SetSlotType(6, SetupSlotType::ComputerMedium);
    setup.SetSlotTeam(6, 7);
    // Slot 6 asks for colour 2, but team 7 must still end up red in a cooperative game.
    setup.SetSlotColor(6, 2);
    ApplySlotColors(&setup);
    const int32_t red = TeamColorIndexFromName("red");
    const int32_t white = TeamColorIndexFromName("white");
    // Asserted because the table below relies on these indexes being distinct from the slot
    // colours and from the default 0.
    ASSERT_EQ(red, 5);
    ASSERT_EQ(white, 6);
    const struct {
        // Team 8 turns white although no slot plays it, while team 2, also without a slot, keeps
        // index 0.
        int32_t team, index;
    } cases[] = {{1, setup.GetSlotColor(0)}, {7, red}, {8, white}, {2, 0}};
    for (const auto& c : cases) {
        const Team* team = GetTeam(c.team);
        EXPECT_EQ(team->colorIndex, c.index) << "team " << c.team;
        EXPECT_EQ(team->mapColorIndex, c.index) << "team " << c.team;
        // The colour value has to follow the index, or units would be drawn in a colour that does
        // not match.
        EXPECT_FLOAT_EQ(team->color.x, TeamColor(c.index).x) << "team " << c.team;
        EXPECT_FLOAT_EQ(team->mapColor.z, TeamColor(c.index).z) << "team " << c.team;
    }
    // Any other game type leaves teams 7 and 8 to their slots.
    DestroyTeams();
    // Fresh teams, so that no red or white is left over from the cooperative run.
    CreateTeams();
    setup.SetGameType(GAMETYPE_TEAMS);
    ApplySlotColors(&setup);
    EXPECT_EQ(GetTeam(7)->colorIndex, setup.GetSlotColor(6));
    EXPECT_EQ(GetTeam(8)->colorIndex, 0);
}

TEST(TeamsFromSetup, OccupiedSlotsGiveTheirTeamsPlayers) {
    TransportLocal transport;
    GameSetup& setup = CreateTwoSidedSetup(transport);
    // Must come before CreateTeams, which finds the slots through the session's transport.
    Transport::SetSessionTransport(&transport);
    CreateTeams();
    EXPECT_TRUE(GetTeam(1)->isActive);
    EXPECT_FALSE(GetTeam(1)->isComputer);
    EXPECT_EQ(GetTeam(1)->slotType, SetupSlotType::Human);
    EXPECT_EQ(GetTeam(1)->name, setup.GetSlotPlayerName(0).c_str());
    ASSERT_EQ(GetTeam(1)->memberNames.size(), 1u);
    EXPECT_TRUE(GetTeam(2)->isComputer);
    EXPECT_EQ(GetTeam(2)->slotType, SetupSlotType::ComputerMedium);
    EXPECT_FALSE(GetTeam(3)->isActive);
    EXPECT_TRUE(GetTeam(3)->memberNames.empty());
    EXPECT_EQ(GetLocalPlayerTeam(), 1);
    EXPECT_EQ(GetLocalTeamMask(), 1u << 1);
    DestroyTeams();
    Transport::SetSessionTransport(nullptr);
    // Without a session there is no local player, and the answer falls back to team 0.
    EXPECT_EQ(GetLocalPlayerTeam(), 0);
}

}  // namespace

namespace {
// Counts SHIP_RESPAWNED posts and keeps the last team they carried.
class RespawnCounter : public IMsgListener {
public:
    RespawnCounter() {
        // The returned node is kept because RemoveListener needs it again.
        m_node = MsgRouter::GetInstance()->AddListener(MessageId("SHIP_RESPAWNED"), nullptr, this);
    }
    ~RespawnCounter() override { MsgRouter::GetInstance()->RemoveListener(m_node, this); }
    void OnMessage(MsgListenerListElement*, void* payload) override {
        ++count;
        // The payload of this message is a pointer to the team number.
        lastTeam = *static_cast<int32_t*>(payload);
    }
    int count = 0;
    // No team has the number -1, so this value means that no message came.
    int32_t lastTeam = -1;

private:
    MsgListenerListElement* m_node = nullptr;
};
}  // namespace

// The ids go with every program close; the next open must post under fresh
// ones, not a pointer into the old registry.
TEST_F(Teams, CraftListChangesPostTheRespawnAcrossAnIdShutdown) {
    {
        RespawnCounter counter;
        GetTeam(3)->AddCraftHandle(0x101, -1);
        GetTeam(3)->RemoveCraftHandle(0x101);
        // Adding a craft and removing it each post once.
        EXPECT_EQ(counter.count, 2);
        EXPECT_EQ(counter.lastTeam, 3);
    }
    // The first counter is gone by now. Its block ended before the shutdown, so it was removed
    // while its message id still existed.
    NamedIdShutdown();
    // Registers again under the id made after the shutdown. A post under the old one would not
    // reach it and the count would stay 0.
    RespawnCounter counter;
    GetTeam(5)->AddCraftHandle(0x102, -1);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastTeam, 5);
}
