// The game types' rules over a local set-up and a small world of fake
// objects: who wins, who loses, when the ending comes, the modes' own
// conditions and what they save.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/GameTypeModes.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "support/TempDataTree.h"

namespace {

// The fake world the hooks answer from.
struct FakeWorld {
    // Indexed by team number; teams start at 1, so entry 0 goes unused. A team counts as having
    // craft while its entry is above zero.
    int32_t crafts[9] = {};
    std::map<uint32_t, GameTypeObject> objects;
    std::vector<uint32_t> planets;
    std::map<uint32_t, uint32_t> towedBy;  // object -> tower (0: nobody fires)
    // -1 stands for no starbase near the place asked about.
    int32_t starbaseTeam = -1;
    uint32_t nearest = 0;
    std::vector<std::string> chat;
    std::vector<int32_t> events;
    int endings = 0;
};
// The hooks capture nothing and reach the running test's world through this pointer. They use it
// unchecked, so it must be set for as long as they are installed.
FakeWorld* s_world = nullptr;

// Builds an unrotated transform. The position goes into the fourth row, which the flag tests read
// back with GetRow(3).
Matrix34 At(float x, float y, float z) {
    return Matrix34(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(x, y, z));
}

void InstallFakeWorld() {
    // This is a reference to the shared table, so the assignments below last until TearDown puts a
    // default one in its place.
    GameTypeServices& g = GetGameTypeServices();
    g.teamHasCraft = [](int32_t team, bool) { return s_world->crafts[team] > 0; };
    g.destroyTeamCrafts = [](int32_t team) { s_world->crafts[team] = 0; };
    g.lookupObject = [](uint32_t h, GameTypeObject& out) {
        // An unknown handle is answered with false and leaves out untouched. The hooks that write
        // use the map's index operator instead, which would create a missing object.
        auto it = s_world->objects.find(h);
        if (it == s_world->objects.end()) return false;
        out = it->second;
        return true;
    };
    g.placeObject = [](uint32_t h, const Matrix34& m, bool) { s_world->objects[h].transform = m; };
    g.nearestCraft = [](const Vector3&, float, uint32_t) { return s_world->nearest; };
    g.colonizablePlanets = [](uint32_t* out, int32_t capacity) {
        int32_t n = 0;
        // The count grows only when a handle is copied, so the result never exceeds the capacity:
        // seven planets and room for five give 5.
        for (uint32_t h : s_world->planets)
            if (n < capacity) out[n++] = h;
        return n;
    };
    g.givePlanetToTeam = [](uint32_t h, int32_t team) { s_world->objects[h].team = team; };
    g.nearestStarbaseTeam = [](const Vector3&, float) { return s_world->starbaseTeam; };
    g.towedBy = [](uint32_t h, uint32_t& tower) {
        // No entry means the object is not towed at all, which differs from an entry whose tower
        // is 0.
        auto it = s_world->towedBy.find(h);
        if (it == s_world->towedBy.end()) return false;
        tower = it->second;
        return true;
    };
    // Erasing the entry makes the next towedBy question answer false, so a test can see the
    // release in the map.
    g.releaseTow = [](uint32_t h, uint32_t) { s_world->towedBy.erase(h); };
    g.addChatLine = [](const char* text, const float*) { s_world->chat.push_back(text); };
    g.playAdvisorEvent = [](int32_t n, uint32_t, const Race*) { s_world->events.push_back(n); };
    // A counter rather than a flag, so that a second call for the same game would show.
    g.gameEnded = [] { ++s_world->endings; };
}

// Slot 0: a human on team 1, side 0; slot 1: a computer on team 2, side 1.
class GameTypeRules : public ::testing::Test {
protected:
    // The world pointer comes first and the hooks last, but no game type exists yet: each test can
    // still change the world, the teams or the set-up before it calls Make.
    void SetUp() override {
        s_world = &world;
        transport.CreateGameSetup(true, 0, 0);
        GameSetup& setup = *transport.GetGameSetup();
        setup.SetSlotType(0, SetupSlotType::Human);
        setup.SetSlotTeam(0, 1);
        setup.SetSlotSide(0, 0);
        setup.SetSlotType(1, SetupSlotType::ComputerMedium);
        setup.SetSlotTeam(1, 2);
        setup.SetSlotSide(1, 1);
        Transport::SetSessionTransport(&transport);
        transport.SetState(Transport::STATE_RUNNING);
        CreateTeams();
        SetStartingRelations(&setup);
        for (int32_t t : {1, 2}) GetTeam(t)->isActive = true;
        RenewGameStats();
        ASSERT_TRUE(GetGameStats()->Open(&transport));
        // The clock is shared between tests. Starting from zero lets the tests reckon their time
        // limits from the moment SetUp ran.
        GameClockReset(0.0f);
        InstallFakeWorld();
        // Both teams need craft from the start, or the first check would find one of them gone.
        world.crafts[1] = world.crafts[2] = 3;
    }
    // The game type goes first, while its teams and hooks still exist. The hooks are replaced
    // before s_world is cleared, because they would otherwise follow a null pointer.
    void TearDown() override {
        DeleteGameType();
        GetGameTypeServices() = GameTypeServices();
        DeleteGameStats();
        DestroyTeams();
        transport.SetState(Transport::STATE_IDLE);
        Transport::SetSessionTransport(nullptr);
        statisticsFrozen = false;
        s_world = nullptr;
    }
    // Installs a new game type in place of any earlier one and takes it through Start, the time
    // limit and Setup. The limit is in seconds, with -1 for none. Setup may already question the
    // world, for instance to count or hand out planets, so planets and start positions must be in
    // place before the call.
    GameTypeGeneral& Make(int32_t type, int32_t timeLimit = -1) {
        transport.GetGameSetup()->GetDetails().m_gameType = type;
        CreateGameType(transport.GetGameSetup());
        GameType* made = GetGameType();
        made->Start();
        made->SetTimeLimit(timeLimit);
        made->Setup();
        return *GetGeneralGameType();
    }
    // One cycle of 33 ms: the clock, then the game type.
    void Cycle() {
        // The clock moves first, so that Update judges limits and delays by the new time.
        GameClockAdvance(0.033f);
        GetGameType()->Update();
    }

    FakeWorld world;
    TransportLocal transport;
};

TEST_F(GameTypeRules, TheGameTypeOfEachSetupType) {
    const struct {
        int32_t type;
        bool teamGame, mission, general;
    } cases[] = {{0, true, false, true},  {1, false, false, true},  {2, false, true, false},
                 {3, true, false, true},  {4, false, false, true},  {5, false, false, true},
                 {6, false, false, true}, {7, false, false, true},  {8, false, false, true},
                 {9, false, true, false}, {10, false, true, false}, {11, false, false, false}};
    // MakeGameType only builds the object and does not install it, so the loop owns each one and
    // deletes it. Type 11 answers no to all three questions.
    for (const auto& c : cases) {
        GameType* type = MakeGameType(c.type);
        EXPECT_EQ(type->IsTeamGame(), c.teamGame) << c.type;
        EXPECT_EQ(type->IsMissionGame(), c.mission) << c.type;
        EXPECT_EQ(type->HasGeneralRules(), c.general) << c.type;
        EXPECT_EQ(type->typeNumber, c.type);
        delete type;
    }
}

TEST_F(GameTypeRules, TheLastTeamStandingWinsAndTheOtherIsOutInTheSameCycle) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS);
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::PLAYING);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::PLAYING);
    EXPECT_EQ(g.GetTeamState(3), GameTypeGeneral::NOT_IN_GAME);
    Cycle();
    EXPECT_FALSE(g.endingStarted);
    // Emptying the entry is all it takes: the next Update asks teamHasCraft, finds team 2 without
    // any, and settles both teams in one pass.
    world.crafts[2] = 0;
    Cycle();  // team 2 is found gone: team 1 stands alone
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::VICTORIOUS);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::LOST);
    EXPECT_TRUE(g.endingStarted);
    EXPECT_TRUE(GetGameStats()->GetRecord(0)->victorious);
    EXPECT_FALSE(GetGameStats()->GetRecord(1)->victorious);
    // The local team won: the advisor's victory event.
    ASSERT_FALSE(world.events.empty());
    // Only the last event is compared, so others may come before it.
    EXPECT_EQ(world.events.back(), 64);
}

// The human's team led by a computer: from the start, nobody human is left
// and the highest score wins at the first check; taken over by a computer
// after the human left, the team still plays for the human and the game
// goes on.
TEST_F(GameTypeRules, ATeamTheComputerTookOverStillCountsAsAHumansForTheNoHumanCheck) {
    for (bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "taken over" : "a computer's from the start");
        GameTypeGeneral& g = Make(GAMETYPE_TEAMS);
        GetTeam(1)->isComputer = true;
        GetTeam(1)->takenOverByComputer = takenOver;
        Cycle();
        EXPECT_EQ(g.endingStarted, !takenOver);
        // Compares two truths: the team is still playing exactly when it was taken over. How it
        // ended otherwise is left open, since no scores are set and the sides are level.
        EXPECT_EQ(g.GetTeamState(1) == GameTypeGeneral::PLAYING, takenOver);
        DeleteGameType();
    }
}

TEST_F(GameTypeRules, AVictoryMakesEveryOtherPlayingTeamLoseAtOnce) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS);
    // The result is checked without a Cycle, so the other team has to lose inside SetTeamWon
    // itself and not at the next update.
    g.SetTeamWon(2);
    EXPECT_TRUE(g.IsGameOver());
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::LOST);
}

TEST_F(GameTypeRules, AlliesWinTogetherOnlyWhenBothAgreed) {
    for (bool agreed : {false, true}) {
        GameTypeGeneral& g = Make(GAMETYPE_ALLIANCES);
        GetTeam(1)->SetRelation(2, Team::ALLY);
        GetTeam(2)->SetRelation(1, Team::ALLY);
        // An alliances game starts without agreement.
        EXPECT_FALSE(GetTeam(1)->alliedVictory);
        // The flags are set after Make because making the game clears them: the check above holds
        // on the second pass too, although the first one left team 1's flag true.
        GetTeam(1)->alliedVictory = true;
        GetTeam(2)->alliedVictory = agreed;
        Cycle();
        EXPECT_EQ(g.endingStarted, agreed);
        if (!agreed) EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::PLAYING);
    }
}

TEST_F(GameTypeRules, WithoutATimeLimitNoWarningAndNoExpiry) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS, -1);
    // A hundred cycles are only 3.3 seconds, so the jump of 5000 seconds adds a stretch in which
    // any real limit would have warned or expired.
    for (int i = 0; i < 100; ++i) Cycle();
    GameClockAdvance(5000.0f);
    Cycle();
    EXPECT_TRUE(world.chat.empty());
    EXPECT_FALSE(g.endingStarted);
}

TEST_F(GameTypeRules, AtExpiryTheTiedHighestScoresBothWinAfterTheWarnings) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS, 200);
    // Scores are compared as whole numbers, so 41.7 and 41.2 both count as 41 and tie.
    GetGameStats()->GetRecord(0)->sideScore = 41.7f;
    GetGameStats()->GetRecord(1)->sideScore = 41.2f;
    // With the cycle the clock stands at about 100 seconds of 200. The time left has dropped below
    // 120 seconds, which brings a single warning.
    GameClockAdvance(100.0f);
    Cycle();
    ASSERT_EQ(world.chat.size(), 1u);  // two minutes left
    EXPECT_FALSE(g.endingStarted);
    // Now the clock is at about 200.07 seconds, just past the limit, and the expiry adds the
    // second line.
    GameClockAdvance(100.0f);
    Cycle();
    ASSERT_EQ(world.chat.size(), 2u);
    // Nobody lost: a game without a loser has no winner.
    EXPECT_TRUE(g.endingStarted);
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::ELIMINATED);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::ELIMINATED);
    EXPECT_FALSE(GetGameStats()->GetRecord(0)->victorious);
}

TEST_F(GameTypeRules, ThreeTeamsTwoTiedOnTopWinAndTheThirdLoses) {
    GameSetup& setup = *transport.GetGameSetup();
    setup.SetSlotType(2, SetupSlotType::ComputerMedium);
    setup.SetSlotTeam(2, 3);
    setup.SetSlotSide(2, 2);
    // The statistics are opened again so that record 2 takes over the side just given to slot 2;
    // the records from SetUp predate it.
    GetGameStats()->Open(&transport);
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS, 10);
    // As whole numbers these are 12 and 12 against 3. Unlike the tie of two teams there is a loser
    // here, so both leaders can win.
    GetGameStats()->GetRecord(0)->sideScore = 12.9f;
    GetGameStats()->GetRecord(1)->sideScore = 12.1f;
    GetGameStats()->GetRecord(2)->sideScore = 3.0f;
    GameClockAdvance(20.0f);
    Cycle();
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::VICTORIOUS);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::VICTORIOUS);
    EXPECT_EQ(g.GetTeamState(3), GameTypeGeneral::LOST);
}

TEST_F(GameTypeRules, TheGameEndsSixSecondsOfGameTimeAfterTheDecision) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS);
    g.SetTeamWon(1);
    Cycle();
    ASSERT_TRUE(g.endingStarted);
    int cycles = 0;
    // The bound of 1000 keeps the test from hanging if the ending never comes.
    while (world.endings == 0 && cycles < 1000) {
        Cycle();
        ++cycles;
    }
    // 181 cycles of 0.033 make 5.973 seconds and 182 make 6.006, so the 182nd is the first to pass
    // six seconds. The cycle that started the ending is not counted.
    EXPECT_EQ(cycles, 182);
    EXPECT_TRUE(g.endingFinished);
    EXPECT_FALSE(transport.IsGameRunning());
    // One more cycle after the end must not report it a second time.
    Cycle();
    EXPECT_EQ(world.endings, 1);
}

TEST_F(GameTypeRules, EliminationEmptiesTheRespawnsAndDestroysTheCrafts) {
    GameTypeGeneral& g = Make(GAMETYPE_TEAMS);
    GetTeam(2)->respawnsRemaining = 4;
    // One waiting respawn besides the four remaining: both have to go, or the team could return
    // after its craft are destroyed.
    GetTeam(2)->respawnQueue.push_back({3.0f, 1});
    g.EliminateTeam(2);
    EXPECT_EQ(GetTeam(2)->respawnsRemaining, 0);
    EXPECT_TRUE(GetTeam(2)->respawnQueue.empty());
    EXPECT_EQ(world.crafts[2], 0);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::ELIMINATED);
    // Told to everyone: a chat line per player of the team, then event 67.
    ASSERT_EQ(world.chat.size(), 1u);
    EXPECT_NE(world.chat[0].find("DEPARTURE_ACTION_ELIMINATED"), std::string::npos) << world.chat[0];
    ASSERT_FALSE(world.events.empty());
    EXPECT_EQ(world.events.back(), 67);
    // Only a playing team is eliminated.
    world.crafts[2] = 1;
    // Team 2 is already eliminated, so this call must do nothing, and the craft given back above
    // survives.
    g.EliminateTeam(2);
    EXPECT_EQ(world.crafts[2], 1);
}

TEST_F(GameTypeRules, ColonizeWithSevenPlanetsNeedsFourForASide) {
    for (uint32_t h = 100; h < 107; ++h) {
        // The planets are listed before Make because the number needed to win is worked out there.
        // They begin on team 0, so neither side holds one.
        world.planets.push_back(h);
        world.objects[h] = {true, false, 0, At(0, 0, 0)};
    }
    auto& g = static_cast<GameTypeColonizePlanets&>(Make(GAMETYPE_COLONIZE));
    // Half of seven is 3.5, so a majority takes four. Three planets in the first cycle are not
    // enough and the fourth decides it.
    EXPECT_EQ(g.planetsToWin, 4);
    for (uint32_t h = 100; h < 103; ++h) world.objects[h].team = 2;
    Cycle();
    EXPECT_FALSE(g.colonized);
    world.objects[103].team = 2;
    Cycle();
    EXPECT_TRUE(g.colonized);
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::VICTORIOUS);
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::LOST);
}

TEST_F(GameTypeRules, AtAssaultExpiryTheDefendersWin) {
    GameTypeGeneral& g = Make(GAMETYPE_ASSAULT, 60);
    // One second past the limit of 60, so the time left would be negative; the timer text still
    // has to show 00:00.
    GameClockAdvance(61.0f);
    Cycle();
    EXPECT_EQ(g.GetTeamState(1), GameTypeGeneral::VICTORIOUS);  // side 0
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::LOST);
    const std::string timer = static_cast<GameTypeAssault&>(g).TimerText();
    EXPECT_NE(timer.find("00:00"), std::string::npos) << timer;
}

TEST_F(GameTypeRules, PlanetConquestWithoutATimeLimitGoesOn) {
    GameTypeGeneral& g = Make(GAMETYPE_PLANETCONQUER, -1);
    for (int32_t t : {1, 2}) GetTeam(t)->conquestTimeLeft = -1.0f;
    for (int i = 0; i < 10; ++i) Cycle();
    EXPECT_FALSE(g.endingStarted);
    // With a limit, a team whose conquest time has run out wins.
    g.SetTimeLimit(600);
    // Half a second already counts as run out: team 2 wins in the next cycle although that is only
    // 0.033 seconds long. Team 1 has 300 seconds to go.
    GetTeam(2)->conquestTimeLeft = 0.5f;
    GetTeam(1)->conquestTimeLeft = 300.0f;
    Cycle();
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::VICTORIOUS);
}

TEST_F(GameTypeRules, DefendThePlanetHandsOutHomePlanetsAndLosingOneEliminates) {
    GetTeam(1)->startPosition = Vector3(0, 0, 0);
    GetTeam(2)->startPosition = Vector3(1000, 0, 0);
    for (uint32_t h : {200u, 201u}) world.planets.push_back(h);
    // Planet 200 lies 100 from team 1's start and 900 from team 2's, and planet 201 the other way
    // round, so each team should get the nearer one. The handing out happens inside Make.
    world.objects[200] = {true, false, 0, At(100, 0, 0)};
    world.objects[201] = {true, false, 0, At(900, 0, 0)};
    auto& g = static_cast<GameTypeDefendPlanet&>(Make(GAMETYPE_DEFEND));
    EXPECT_EQ(g.homePlanet[1], 200u);
    EXPECT_EQ(g.homePlanet[2], 201u);
    EXPECT_EQ(world.objects[200].team, 1);
    Cycle();
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::PLAYING);
    // The planet still exists but belongs to team 1 now. Losing its ownership is enough to put
    // team 2 out, even with all its craft left.
    world.objects[201].team = 1;
    Cycle();
    EXPECT_EQ(g.GetTeamState(2), GameTypeGeneral::ELIMINATED);
}

// Adds a hook that builds flags and starts a capture game with one craft for each team. The game
// type is made in SetUp, so tests change only the world and relations afterwards.
class CaptureTheFlag : public GameTypeRules {
protected:
    static constexpr uint32_t kFlag = 50, kOwn = 51, kFoe = 52;
    void SetUp() override {
        GameTypeRules::SetUp();
        GetTeam(1)->startPosition = Vector3(0, 0, 0);
        // Set after the base SetUp, which installs the other hooks, and before Make, which has the
        // flags built. Team 1's flag gets handle 50 and team 2's gets 60, clear of the craft
        // handles 51 and 52.
        GetGameTypeServices().buildFlag = [](int32_t team, const Vector3& p, const char*) -> uint32_t {
            const uint32_t h = kFlag + uint32_t(team - 1) * 10;
            s_world->objects[h] = {true, true, team, At(p.x, p.y, p.z)};
            return h;
        };
        ctf = &static_cast<GameTypeCaptureTheFlag&>(Make(GAMETYPE_CTF));
        world.objects[kOwn] = {true, true, 1, At(0, 0, 0)};
        world.objects[kFoe] = {true, true, 2, At(0, 0, 0)};
    }
    GameTypeCaptureTheFlag* ctf = nullptr;
};

TEST_F(CaptureTheFlag, ADroppedFlagGoesHomeOnlyNearItsOwnCraft) {
    ASSERT_EQ(ctf->flagHandle[1], kFlag);
    EXPECT_TRUE(ctf->IsFlag(kFlag));
    // Towed away by the enemy, then dropped far from home.
    world.towedBy[kFlag] = kFoe;
    Cycle();
    EXPECT_TRUE(ctf->flagTowed[1]);
    EXPECT_EQ(ctf->towingTeam[1], 2);
    world.towedBy.erase(kFlag);
    world.objects[kFlag].transform = At(2000, 0, 0);
    // Twenty seconds on the ground with an enemy craft nearest leave the flag at 2000. Once the
    // nearest craft is its own team's, it returns to the start position at 0.
    GameClockAdvance(20.0f);
    world.nearest = kFoe;
    Cycle();
    EXPECT_FLOAT_EQ(world.objects[kFlag].transform.GetRow(3).x, 2000.0f);
    world.nearest = kOwn;
    Cycle();
    EXPECT_FLOAT_EQ(world.objects[kFlag].transform.GetRow(3).x, 0.0f);
    EXPECT_EQ(world.events.back(), 71);
}

TEST_F(CaptureTheFlag, AnAllyReleasesTheFlagAndAnAlliedStarbaseDoesNotCapture) {
    GetTeam(1)->SetRelation(2, Team::ALLY);
    GetTeam(2)->SetRelation(1, Team::ALLY);
    // Both temptations at once: an ally tows the flag and the ally's starbase is near. The tow
    // must be released and team 1 must stay in the game.
    world.towedBy[kFlag] = kFoe;
    world.starbaseTeam = 2;
    // The flag's own check (two allied teams alone would win together).
    ctf->CheckElimination(1);
    EXPECT_FALSE(ctf->flagTowed[1]);
    EXPECT_EQ(world.towedBy.count(kFlag), 0u);
    EXPECT_EQ(ctf->GetTeamState(1), GameTypeGeneral::PLAYING);
    // An enemy starbase captures it.
    GetTeam(2)->SetRelation(1, Team::ENEMY);
    ctf->CheckElimination(1);
    EXPECT_EQ(ctf->GetTeamState(1), GameTypeGeneral::ELIMINATED);
}

// Every mode's state written and read back, in text and binary; a cut or
// wrong block is refused.
class GameTypeSave : public GameTypeRules, public ::testing::WithParamInterface<bool> {};

TEST_P(GameTypeSave, EveryModesStateComesBack) {
    TempDataTree tree;
    tree.Open("game_type_save");
    // The mission type comes last and is checked only for its number. For the others each value
    // set below differs from a new game's, so a field that was not restored would show.
    for (int32_t type : {0, 1, 4, 5, 7, 8, 2}) {
        GameTypeGeneral& g = Make(type);
        g.SetTeamState(2, GameTypeGeneral::LOST);
        g.endingStarted = true;
        g.endingStartTime = 12.5f;
        g.teamAlive[3] = false;
        // Make returns the common base, so the casts pick out the modes that save something more.
        // For other types they give null and the extra state is skipped.
        if (auto* c = dynamic_cast<GameTypeCaptureTheFlag*>(&g)) {
            c->flagTowed[1] = true;
            c->towingTeam[1] = 2;
            c->flagHandle[2] = 77;
        }
        if (auto* c = dynamic_cast<GameTypeColonizePlanets*>(&g)) c->colonized = true;
        if (auto* c = dynamic_cast<GameTypeCollectAurex*>(&g)) c->aurexVictory = true;
        {
            FileWriterDisk w("type.sav");
            w.SetBinary(GetParam());
            ASSERT_TRUE(SaveGameTypeBlock(w));
        }
        // The loader replaces whatever game type the set-up made.
        Make(GAMETYPE_DEFEND);
        FileReader r(std::string("type.sav"));
        r.SetBinary(GetParam());
        ASSERT_TRUE(LoadGameTypeBlock(r)) << type;
        GameTypeGeneral* back = GetGeneralGameType();
        ASSERT_NE(back, nullptr);
        // A colonize, capture or other type must have replaced the defend game made just before,
        // so the number shows that the block decides which type is built.
        EXPECT_EQ(back->typeNumber, type);
        if (type == GAMETYPE_MISSION) continue;  // saves nothing of its own
        EXPECT_EQ(back->GetTeamState(2), GameTypeGeneral::LOST) << type;
        EXPECT_TRUE(back->endingStarted);
        EXPECT_FLOAT_EQ(back->endingStartTime, 12.5f);
        EXPECT_FALSE(back->teamAlive[3]);
        if (auto* c = dynamic_cast<GameTypeCaptureTheFlag*>(back)) {
            EXPECT_TRUE(c->flagTowed[1]);
            EXPECT_EQ(c->towingTeam[1], 2);
            EXPECT_EQ(c->flagHandle[2], 77u);
        }
        if (auto* c = dynamic_cast<GameTypeColonizePlanets*>(back)) EXPECT_TRUE(c->colonized);
        if (auto* c = dynamic_cast<GameTypeCollectAurex*>(back)) EXPECT_TRUE(c->aurexVictory);
    }
}

TEST_P(GameTypeSave, ABadStateIsRefused) {
    TempDataTree tree;
    tree.Open("game_type_bad");
    const bool alive[9] = {};
    // The first row is valid and must load, which shows that the hand-written block is well
    // formed. Each other row spoils one value: a state above or below the range, an unknown type
    // number, or a time that is not a number.
    const struct {
        int32_t number, state;
        float time;
        bool ok;
    } cases[] = {{0, 1, 3.0f, true},
                 {0, 7, 3.0f, false},
                 {0, -1, 3.0f, false},
                 {900, 1, 3.0f, false},
                 {0, 1, NAN, false}};
    for (const auto& c : cases) {
        {
            FileWriterDisk w("bad.sav");
            w.SetBinary(GetParam());
            // The order follows the saved block: type number, nine team states, two flags, a time
            // and nine alive flags. The nine entries match team numbers 0 to 8.
            ASSERT_TRUE(FileWriteInt(w, c.number, "gameTypeNumber"));
            for (int i = 0; i < 9; ++i) ASSERT_TRUE(FileWriteInt(w, c.state, "undef_int"));
            ASSERT_TRUE(FileWriteBool(w, false, "undef_bool") && FileWriteBool(w, false, "undef_bool"));
            ASSERT_TRUE(FileWriteFloat(w, c.time, "undef_float"));
            ASSERT_TRUE(FileWriteBools(w, alive, 9, "undef_bool"));
        }
        Make(GAMETYPE_TEAMS);
        FileReader r(std::string("bad.sav"));
        r.SetBinary(GetParam());
        EXPECT_EQ(LoadGameTypeBlock(r), c.ok) << c.number << " " << c.state << " " << c.time;
    }
}

// Bool() supplies false and true, so each save test runs in text and then in binary.
INSTANTIATE_TEST_SUITE_P(TextAndBinary, GameTypeSave, ::testing::Bool());

}  // namespace
