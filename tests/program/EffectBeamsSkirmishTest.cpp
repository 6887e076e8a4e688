// The one-shot effect beams in the starter skirmish, headless: a skarn
// cruiser of the computer's, alone among the player's three cruisers,
// fires its psionic beam through the team's proposal once its shield
// converter, which rates as high and comes first, has run and cools down;
// the struck cruiser
// goes over to the computer for the beam's time and comes back to attack.
// The uninterrupted game runs alike twice, and a game saved while the
// cruiser is turned goes on with its checksums. The player's clairvoyance
// gives the team a second's sight of its target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WeaponsSkirmishFixture.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "weapons/EffectBeams.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kPlaceAt = 5;
constexpr int kCycles = 1500;
// Saved this long after the turn, well inside the beam's 20 s.
constexpr int kSaveAfterTurn = 90;

struct PsionicRun {
    std::vector<uint32_t> checksums;
    int turnedAt = 0, backAt = 0, savedAt = 0;
    uint32_t victim = 0;
    int32_t orderWhenBack = -1;
};

class EffectBeamsSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_effectbeams_");
        if (HasFatalFailure()) return;
    }
    static std::vector<Craft*> Cruisers(int32_t team, const char* odf) { return CraftsOf(team, odf); }
    // The computer's first cruiser is put among the player's three and told
    // to attack the nearest.
    static void Outnumber() {
        std::vector<Craft*> theirs = Cruisers(2, "skarn_cruiser.odf");
        std::vector<Craft*> mine = Cruisers(1, "concord_cruiser.odf");
        ASSERT_FALSE(theirs.empty());
        ASSERT_EQ(mine.size(), 3u);
        Matrix34 at;
        Matrix34LookDirection(at, mine[0]->GetPosition() + Vector3(0.0f, 0.0f, 250.0f), Vector3(0, 0, -1));
        theirs[0]->SetTransform(at);
        theirs[0]->SetCommand(AiCmdInfo(CMD_ATTACK, mine[0], 0, false));
        ASSERT_NO_FATAL_FAILURE(SetTeamRecord());
    }
    // The computer's record as the scene sets it; a loaded game gets it
    // again, as the scene's own setting.
    static void SetTeamRecord() {
        AI_Team* team = GetGlobalAI() ? GetGlobalAI()->GetTeam(2) : nullptr;
        ASSERT_NE(team, nullptr);
        // The team fires its crafts' best offers at once (its profile's
        // "MultipleFire"): what raises the team's fire-now flag otherwise
        // is the strategic AI's.
        team->MultipleFire = true;
    }
    static void Cycle(int cycle) { PlayTwoPlaceCycle(cycle, kCycleMs); }
    // The player's cruisers watched every cycle: the first to go over to
    // team 2 under a team change, and its return.
    void Run(int first, int last, PsionicRun& run, bool save, uint32_t victim = 0) {
        run.victim = victim;
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == kPlaceAt) {
                Outnumber();
                if (HasFatalFailure()) return;
            }
            Cycle(cycle);
            run.checksums.push_back(ComputeStateChecksum());
            if (!run.victim) {
                for (Craft* c : Craft::GetCraftList())
                    if (std::string(c->GetOdfName()) == "concord_cruiser.odf" && c->GetTeam() == 2 &&
                        FindTimedPsionicInsanity(c)) {
                        run.victim = c->GetHandle();
                        run.turnedAt = cycle;
                    }
            } else if (!run.backAt) {
                GameObject* v = HandleToLiveGameObject(run.victim);
                if (v && v->GetTeam() == 1) {
                    run.backAt = cycle;
                    run.orderWhenBack = v->GetNewOrder().what;
                }
            }
            if (save && run.turnedAt && cycle == run.turnedAt + kSaveAfterTurn) {
                run.savedAt = cycle;
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "psionic", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "psionic", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }
    std::string SavePath(bool text) const {
        return (m_dir / (text ? "psionic_text.sav" : "psionic.sav")).string();
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
};

TEST_F(EffectBeamsSkirmish, AnOutnumberedSkarnCruiserTurnsAConcordCruiserForTheBeamsTime) {
    const OrdnanceClass* beam = nullptr;
    PsionicRun whole;
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    {
        OdfId id;
        id.SetName("skarn_psionic_beam");
        beam = OrdnanceClass::Find(id);
        ASSERT_NE(beam, nullptr);
    }
    const float seconds = beam->m_specialValue;
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(whole.turnedAt, 0) << "no concord cruiser went over within " << kCycles << " cycles";
    ASSERT_GT(whole.backAt, 0) << "turned at " << whole.turnedAt << ", never back";
    const float turned = float(whole.backAt - whole.turnedAt) * float(kCycleMs) / 1000.0f;
    // At least the beam's time; a second beam of the computer's while the
    // first lasts renews the change.
    EXPECT_GE(turned, seconds - 0.1f);
    EXPECT_LE(turned, 2.0f * seconds);
    EXPECT_EQ(whole.orderWhenBack, int32_t(CMD_ATTACK));
    ASSERT_GT(whole.savedAt, 0);

    // The same game again: the same checksums every cycle.
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    PsionicRun again;
    Run(1, kCycles, again, false);
    CloseGame();
    ASSERT_EQ(again.checksums, whole.checksums);
    EXPECT_EQ(again.turnedAt, whole.turnedAt);
}

// The computer's cruiser rates its special weapons on the fight around it as
// last counted, which a loaded game must count alike.
TEST_F(EffectBeamsSkirmish, AGameSavedWhileTheCruiserIsTurnedGoesOnExactly) {
    PsionicRun whole;
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(whole.savedAt, 0);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        GameObject* victim = HandleToLiveGameObject(whole.victim);
        ASSERT_NE(victim, nullptr);
        EXPECT_EQ(victim->GetTeam(), 2);
        ASSERT_NO_FATAL_FAILURE(SetTeamRecord());
        PsionicRun after;
        after.turnedAt = whole.turnedAt;
        Run(whole.savedAt + 1, kCycles, after, false, whole.victim);
        ASSERT_FALSE(HasFatalFailure());
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, whole.savedAt);
        EXPECT_EQ(after.backAt, whole.backAt);
        CloseGame();
    }
}

// The concord clairvoyance fired from a player's cruiser at the computer's
// far cruiser: the target carries the team's sight for a second.
TEST_F(EffectBeamsSkirmish, ThePlayersClairvoyanceGivesASecondsSightOfItsTarget) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    std::vector<Craft*> mine = Cruisers(1, "concord_cruiser.odf");
    std::vector<Craft*> theirs = Cruisers(2, "skarn_cruiser.odf");
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    OdfId id;
    id.SetName("concord_clairvoyance");
    WeaponClass* clairvoyance = WeaponClass::GetWeaponClass(id);
    ASSERT_NE(clairvoyance, nullptr);
    // The scout's device on the cruiser (the player's fleet has no scout).
    WeaponSystem* weapons = mine[0]->GetWeaponSystem();
    weapons->m_weapons.push_back(clairvoyance->NewWeapon(mine[0], {"hp_weapon_1"}));
    const int32_t index = int32_t(weapons->m_weapons.size()) - 1;
    // Within the device's reach, far beyond the beams', where its hardpoint
    // sees the target past its own hull.
    Craft* target = theirs[0];
    Weapon& device = *weapons->m_weapons[size_t(index)];
    const Matrix34 frame = mine[0]->GetMatrix();
    bool placed = false;
    for (const Vector3& way : {frame.GetRow(1), frame.GetRow(2), frame.GetRow(0), frame.GetRow(2) * -1.0f}) {
        Matrix34 at;
        Matrix34LookDirection(at, mine[0]->GetPosition() + way * 1500.0f, way * -1.0f);
        target->SetTransform(at);
        if ((placed = device.CanFireAtObject(target))) break;
    }
    ASSERT_TRUE(placed);
    ASSERT_TRUE(mine[0]->FireAtSpecialObject(index, target));
    int seenAt = 0, goneAt = 0;
    for (int cycle = 1; cycle <= 120 && !goneAt; ++cycle) {
        Cycle(cycle);
        bool sight = false;
        for (SpecialObjectEffect* e : target->GetEffects())
            if (auto* l = dynamic_cast<LineOfSightEffect*>(e)) sight = sight || l->mOwnerTeam == 1;
        if (sight && !seenAt) seenAt = cycle;
        if (!sight && seenAt) goneAt = cycle;
    }
    ASSERT_GT(seenAt, 0) << "no sight effect on the target";
    ASSERT_GT(goneAt, 0);
    EXPECT_NEAR(float(goneAt - seenAt) * float(kCycleMs) / 1000.0f, 1.0f, 0.1f);
    CloseGame();
}

}  // namespace
