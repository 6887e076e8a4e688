// Tech assimilation in the starter skirmish, headless: the player's concord research station fires its tech
// assimilation at a skarn cruiser carrying drones; the cruiser is ordered to queue at the station
// (WEAPON_QUEUE), joins the station's line, the station researches the drones' pod while the cruiser is taken
// apart, and the cruiser leaves play. A full save in the middle keeps the research and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "StillComputer.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "tactical/AI.h"
#include "terrain/ResearchStation.h"
#include "weapons/TechAssim.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;

class TechAssimSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_techassim_");
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) PlayTwoPlaceCycle(++m_cycle, kCycleMs);
    }
    static int32_t AssimIndex(Craft& craft) {
        const std::vector<Weapon*>& list = craft.GetWeaponSystem()->GetWeapons();
        for (size_t i = 0; i < list.size(); ++i)
            if (dynamic_cast<TechAssimWeapon*>(list[i])) return int32_t(i);
        return -1;
    }
    // The player's research station, its tech assimilation and, with the
    // computer held still, its skarn cruisers and the player's concord ones.
    void OpenHeld() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        Cycles(2);
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
        for (Craft* c : Craft::GetCraftList())
            if (!m_station && c->GetTeam() == 1) m_station = dynamic_cast<ResearchStation*>(c);
        ASSERT_NE(m_station, nullptr);
        const int32_t index = AssimIndex(*m_station);
        ASSERT_GE(index, 0);
        m_assim = static_cast<TechAssimWeapon*>(m_station->GetWeaponSystem()->GetWeapons()[size_t(index)]);
        for (int32_t team : {1, 2})
            for (Craft* c : TeamCrafts(team))
                if (std::string(c->GetOdfName()) == (team == 2 ? "skarn_cruiser.odf" : "concord_cruiser.odf"))
                    (team == 2 ? m_skarn : m_concord).push_back(c);
        ASSERT_GE(m_skarn.size(), 1u);
        ASSERT_GE(m_concord.size(), 1u);
    }
    // The craft joins the line as a craft arriving at its entry does.
    void JoinLine(Craft& craft) {
        m_assim->GetQueue()->Add(craft);
        craft.SetCommand(AiCmdInfo(CMD_QUEUE, m_station, 0, false));
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
    int m_cycle = 0;
    ResearchStation* m_station = nullptr;
    TechAssimWeapon* m_assim = nullptr;
    std::vector<Craft*> m_skarn, m_concord;
};

TEST_F(TechAssimSkirmish, AStationTakesASkarnCruiserApartAndResearchesItsDronesPod) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    Cycles(2);
    ResearchStation* station = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (!station && c->GetTeam() == 1) station = dynamic_cast<ResearchStation*>(c);
    ASSERT_NE(station, nullptr);
    ASSERT_NE(station->GetWeaponSystem(), nullptr) << "the research station carries no weapons";
    const int32_t index = AssimIndex(*station);
    ASSERT_GE(index, 0) << "the research station carries no tech assimilation";
    auto* assim = static_cast<TechAssimWeapon*>(station->GetWeaponSystem()->GetWeapons()[size_t(index)]);
    Craft* cruiser = nullptr;
    for (Craft* c : TeamCrafts(2))
        if (!cruiser && std::string(c->GetOdfName()) == "skarn_cruiser.odf") cruiser = c;
    ASSERT_NE(cruiser, nullptr);
    WeaponClass* drones = AssimilatableWeaponOf(*cruiser, station->GetTeam());
    ASSERT_NE(drones, nullptr);
    EXPECT_STREQ(drones->GetOdfId().GetName(), "skarn_drones.odf");
    ASSERT_TRUE(assim->GetClass()->CanTarget(station, cruiser));
    // Brought out beyond the line's entry, then fired at.
    Matrix34 at;
    const Vector3 entry = assim->GetQueue()->GetQueuePosition(*cruiser);
    Vector3 out = entry - station->GetPosition();
    out.y = 0;
    const Vector3 from = entry + Vector3Normalized(out) * 400.0f;
    Matrix34LookDirection(at, from, entry - from);
    cruiser->SetTransform(at);
    const uint32_t handle = cruiser->GetHandle();
    ASSERT_TRUE(station->FireAtSpecialObject(index, cruiser));
    Cycles(2);
    EXPECT_EQ(cruiser->GetCurrentCommand().what, int32_t(CMD_WEAPON_QUEUE));

    int queuedAt = -1, researchAt = -1, dismantledAt = -1, goneAt = -1;
    for (int i = 0; i < 4000 && goneAt < 0; ++i) {
        Cycles(1);
        GameObject* c = HandleToLiveGameObject(handle);
        // The computer gives its cruiser orders of its own: the station
        // fires again while the cruiser is not in its line.
        if (c && queuedAt < 0 && !assim->GetQueue()->Contains(handle) &&
            c->GetCurrentCommand().what != CMD_WEAPON_QUEUE && assim->IsReady())
            station->FireAtSpecialObject(index, static_cast<Craft*>(c));
        if (queuedAt < 0 && assim->GetQueue()->Contains(handle)) queuedAt = i;
        if (researchAt < 0 && assim->m_lastPod) {
            researchAt = i;
            EXPECT_STREQ(assim->m_lastPod->GetOdfName(), "concord_pod_sensors.odf");
            EXPECT_EQ(assim->m_lastWeaponClass, drones);
            EXPECT_TRUE(station->IsBusy()) << "the research started";
            ASSERT_NE(c, nullptr);
        }
        if (c && dismantledAt < 0 && c->m_beingAssimilated) {
            dismantledAt = i;
            EXPECT_FALSE(station->IsBusy()) << "taken apart once the research has ended";
        }
        if (!c) goneAt = i;
    }
    EXPECT_GE(queuedAt, 0) << "the cruiser never joined the station's line";
    EXPECT_GE(researchAt, 0) << "no research started";
    EXPECT_GT(dismantledAt, researchAt) << "the cruiser was never taken apart";
    EXPECT_GT(goneAt, dismantledAt) << "the cruiser never left play";
    // The research's pod docked at the station carries the drones.
    int carriers = 0;
    for (Craft* c : Craft::GetCraftList())
        if (auto* pod = dynamic_cast<ResearchPod*>(c); pod && pod->GetStation() == station)
            carriers += pod->m_isAssimilated && pod->AssimWeapon == drones->GetOdfId();
    EXPECT_EQ(carriers, 1);
    // The team has learnt the drones: another skarn cruiser offers nothing.
    for (Craft* c : TeamCrafts(2))
        if (std::string(c->GetOdfName()) == "skarn_cruiser.odf")
            EXPECT_EQ(AssimilatableWeaponOf(*c, station->GetTeam()), nullptr);
    g_Program.GameClose();
    ReleaseGameState();
}

// The craft at the front of the line, case by case: a special weapon
// without a pod (a concord cruiser's generator) is taken apart without
// research; a different weapon reaching the front cancels the research under
// way; a research the player cancels while its craft waits has the craft
// taken apart at the next update, without it.
TEST_F(TechAssimSkirmish, TheFrontOfTheLineCaseByCase) {
    ASSERT_NO_FATAL_FAILURE(OpenHeld());
    ASSERT_NE(m_skarn.size(), 0u);
    Craft& skarn = *m_skarn[0];
    Craft& concord = *m_concord[0];
    const OdfId drones = AssimilatableWeaponOf(skarn, m_station->GetTeam())->GetOdfId();
    const auto researching = [&] { return m_station->IsBusy() && m_assim->m_lastPod != nullptr; };
    {
        SCOPED_TRACE("a weapon without a pod");
        EXPECT_FALSE(m_assim->GetClass()->CanTarget(m_station, &concord));
        JoinLine(concord);
        Cycles(1);
        EXPECT_TRUE(concord.m_beingAssimilated) << "taken apart at once";
        EXPECT_FALSE(m_station->IsBusy());
        EXPECT_EQ(m_assim->m_lastPod, nullptr);
        const EntityHandle h = concord.GetHandle();
        for (int i = 0; i < 3000 && HandleToLiveGameObject(h); ++i) Cycles(1);
        EXPECT_EQ(HandleToLiveGameObject(h), nullptr) << "the concord cruiser was never taken apart";
        EXPECT_FALSE(m_station->IsBusy()) << "no research for it";
    }
    {
        SCOPED_TRACE("another weapon at the front");
        JoinLine(skarn);
        Cycles(1);
        ASSERT_TRUE(researching());
        EXPECT_EQ(m_assim->m_lastWeaponClass->GetOdfId(), drones);
        EXPECT_FALSE(skarn.m_beingAssimilated) << "it waits for the research";
        // The skarn cruiser leaves the line; a concord cruiser comes to the front.
        m_assim->GetQueue()->Remove(skarn);
        ASSERT_GE(m_concord.size(), 2u);
        Craft& next = *m_concord[1];
        JoinLine(next);
        Cycles(1);
        EXPECT_FALSE(m_station->IsBusy()) << "the research was cancelled";
        EXPECT_EQ(m_assim->m_lastPod, nullptr);
        EXPECT_EQ(m_assim->m_lastWeaponClass, nullptr);
        EXPECT_FALSE(m_assim->m_cancelled);
        EXPECT_FALSE(next.m_beingAssimilated) << "the cancel takes the update";
        Cycles(1);
        EXPECT_TRUE(next.m_beingAssimilated);
        const EntityHandle h = next.GetHandle();
        for (int i = 0; i < 3000 && HandleToLiveGameObject(h); ++i) Cycles(1);
        ASSERT_EQ(HandleToLiveGameObject(h), nullptr);
    }
    {
        SCOPED_TRACE("a research cancelled while its craft waits");
        skarn.SetCommand(AiCmdInfo(CMD_STOP));
        Cycles(1);
        JoinLine(skarn);
        Cycles(1);
        ASSERT_TRUE(researching());
        m_station->CancelBuild();
        EXPECT_TRUE(m_assim->m_cancelled) << "the station tells its weapon";
        Cycles(1);
        EXPECT_TRUE(skarn.m_beingAssimilated) << "taken apart at the next update";
        EXPECT_FALSE(m_station->IsBusy());
        EXPECT_EQ(m_assim->m_lastPod, nullptr);
        EXPECT_FALSE(m_assim->m_cancelled);
    }
    CloseGame();
}

// A full save in the middle of a research, text and binary: the line, the
// research's pod and its weapon class come back, and the research goes on.
TEST_F(TechAssimSkirmish, AFullSaveKeepsTheLineAndTheResearch) {
    ASSERT_NO_FATAL_FAILURE(OpenHeld());
    ASSERT_GE(m_skarn.size(), 2u);
    std::vector<EntityHandle> line;
    for (Craft* c : {m_skarn[0], m_skarn[1]}) {
        JoinLine(*c);
        line.push_back(c->GetHandle());
    }
    Cycles(30);
    ASSERT_NE(m_assim->m_lastPod, nullptr);
    ASSERT_TRUE(m_station->IsBusy());
    const EntityHandle station = m_station->GetHandle();
    const std::string pod = m_assim->m_lastPod->GetOdfName(),
                      weapon = m_assim->m_lastWeaponClass->GetOdfId().GetName();
    for (bool text : {true, false}) {
        const std::string path = (m_dir / (text ? "assim_text.sav" : "assim.sav")).string();
        cfg_LoadSaveText = text ? 1 : 0;
        ASSERT_EQ(SaveGame(path.c_str(), "assim", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
        cfg_LoadSaveText = 0;
    }
    CloseGame();
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (m_dir / (text ? "assim_text.sav" : "assim.sav")).string();
        ASSERT_TRUE(g_Program.GameOpen(path.c_str(), nullptr, Program::kLoadFlagsGame));
        auto* loaded = dynamic_cast<ResearchStation*>(HandleToLiveGameObject(station));
        ASSERT_NE(loaded, nullptr);
        const int32_t index = AssimIndex(*loaded);
        ASSERT_GE(index, 0);
        auto* assim = static_cast<TechAssimWeapon*>(loaded->GetWeaponSystem()->GetWeapons()[size_t(index)]);
        ASSERT_NE(assim->m_lastPod, nullptr);
        EXPECT_EQ(assim->m_lastPod->GetOdfName(), pod);
        ASSERT_NE(assim->m_lastWeaponClass, nullptr);
        EXPECT_EQ(std::string(assim->m_lastWeaponClass->GetOdfId().GetName()), weapon);
        ASSERT_EQ(assim->GetQueue()->GetCount(), 2);
        for (EntityHandle h : line) EXPECT_TRUE(assim->GetQueue()->Contains(h));
        EXPECT_EQ(assim->GetQueue()->GetFrontCraft()->GetHandle(), line[0]);
        EXPECT_TRUE(loaded->IsBusy()) << "the research goes on";
        CloseGame();
    }
}

}  // namespace
