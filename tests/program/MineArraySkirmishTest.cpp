// The starter skirmish's arrays run by the program's own loop: a concord
// craft sent at one of the two skarn mine arrays off the skarn start is
// chased by it and hit by its burst; the concord sensor array stands by the
// concord start as a station of the player's team.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/MineArray.h"
#include "object/SensorArray.h"
#include "object/ShipSystem.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "tactical/AI.h"

namespace {

// What one run hands from the step hook to the test body. Craft are kept as handles because a
// pointer could go stale between updates. The start values matter: a handle of 0 means not found,
// and sensorToCamera at 1e9 fails the 1000 limit if no sensor array or no camera path turns up.
struct MineScript {
    static constexpr int kDone = 99;
    int updates = 0, phase = 0, phaseStart = 0;
    EntityHandle mine = 0, victim = 0, sensor = 0;
    int mines = 0, sensors = 0;
    float sensorToCamera = 1e9f;
    float healthBefore = 0.0f, healthAfter = 0.0f;
    bool chased = false, burst = false;
    EntityHandle shotBy = 0;
};
MineScript* s_script = nullptr;

// Hull and shields are summed so that a hit the shields absorb alone still lowers the figure; a
// system the craft lacks adds nothing.
float Health(const Craft& c) {
    float sum = 0.0f;
    for (int32_t i : {SYSTEM_HULL, SYSTEM_SHIELDS})
        if (const ShipSystem* s = c.GetSystem(i)) sum += s->m_health;
    return sum;
}

// Runs once per InterfaceUpdate step as a small state machine: phase 0 picks the craft and sends
// one off, phase 1 waits for chase and burst, phase 2 lets the damage arrive, and kDone closes the
// program.
void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    MineScript& s = *s_script;
    // Updates spent in the current phase: phase 1 entered at update 20 sees 1 at update 21.
    const int since = ++s.updates - s.phaseStart;
    // A backstop for the whole run, above the phases' own limits, which add up to about 3100
    // updates.
    if (s.updates > 6000) s.phase = MineScript::kDone;
    // Looked up afresh on each update; null once the craft is no longer live, which phase 1 reads
    // as the burst.
    GameObject* mineObject = HandleToLiveCraft(s.mine);
    MineArray* mine = mineObject ? AsMineArray(mineObject) : nullptr;
    GameObject* victimObject = HandleToLiveCraft(s.victim);
    Craft* victim = victimObject ? static_cast<Craft*>(victimObject) : nullptr;
    switch (s.phase) {
        case 0: {
            if (s.updates < 20) break;
            // Keeps the computer's team 2 from giving its fleet orders of its own during the
            // approach.
            if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
            const AiPath* camera = AiPath::Find("Camera_1");
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying()) continue;
                if (MineArray* m = AsMineArray(c)) {
                    ++s.mines;
                    // The first array of team 2 is the one flown at, while the count takes in
                    // those of every team.
                    if (!s.mine && m->GetTeam() == 2) s.mine = m->GetHandle();
                }
                if (c->m_kindFlags & SensorArray::KIND_SENSOR_ARRAY) {
                    ++s.sensors;
                    s.sensor = c->GetHandle();
                    if (camera && camera->GetPointCount() > 0)
                        s.sensorToCamera = float((c->GetPosition() - camera->GetPoint(0)).Length());
                }
            }
            // The first concord fleet ship: no station, no economy craft, no array.
            for (Craft* c : Craft::GetCraftList())
                if (c->GetTeam() == 1 && !c->IsDying() && !c->IsStation() && !IsEconomyCraft(*c) &&
                    !c->IsMineArray()) {
                    s.victim = c->GetHandle();
                    break;
                }
            GameObject* m = HandleToLiveCraft(s.mine);
            GameObject* v = HandleToLiveCraft(s.victim);
            if (!m || !v) {
                s.phase = MineScript::kDone;
                break;
            }
            // The craft stands 1200 short of the mine on the way from the
            // centre and is sent straight at it.
            const Vector3 at = m->GetPosition();
            // 850 on both x and z gives 850 * 1.414, about 1202 units from the mine.
            v->SetPosition(at + Vector3(-850.0f, 0.0f, -850.0f));
            v->SetCommand(AiCmdInfo(CMD_GO, at, 0, false));
            s.healthBefore = Health(*static_cast<Craft*>(v));
            s.phase = 1;
            s.phaseStart = s.updates;
            break;
        }
        case 1:
            // The target is compared too, so a chase after some other craft does not count.
            if (mine && victim && mine->GetState() == MineArray::STATE_CHASING &&
                mine->GetTarget() == victim->GetHandle())
                s.chased = true;
            // A vanished mine counts as burst only after the chase was seen.
            if (!mine && s.chased) {
                s.burst = true;
                if (victim) {
                    s.healthAfter = Health(*victim);
                    s.shotBy = victim->WhoShotMe;
                } else {
                    // A craft that went with the mine counts as health 0, below any positive
                    // healthBefore.
                    s.healthAfter = 0.0f;
                }
                s.phase = 2;
                s.phaseStart = s.updates;
            }
            if (since > 3000) s.phase = MineScript::kDone;
            break;
        case 2:
            // The burst's wave reaches the craft a moment after the mine goes.
            if (victim) {
                s.healthAfter = Health(*victim);
                // A zero does not overwrite a shooter already noted.
                if (victim->WhoShotMe) s.shotBy = victim->WhoShotMe;
            }
            if (since > 60) s.phase = MineScript::kDone;
            break;
        default:
            break;
    }
    if (s.phase == MineScript::kDone) g_Program.RequestClose();
}

class MineArraySkirmish : public StarterSkirmishWindowFixture {};

TEST_F(MineArraySkirmish, AConcordCraftFlyingAtASkarnMineArrayIsChasedAndHit) {
    MineScript script;
    s_script = &script;
    RunWithStepHooks(&Drive, nullptr);
    s_script = nullptr;
    EXPECT_EQ(script.mines, 2) << "two skarn mine arrays off the skarn start";
    EXPECT_EQ(script.sensors, 1) << "one concord sensor array";
    EXPECT_LT(script.sensorToCamera, 1000.0f) << "the sensor array stands by Camera_1";
    // Without this stop, a missing mine would let the last check pass as 0 equal to 0.
    ASSERT_NE(script.mine, 0u);
    ASSERT_NE(script.victim, 0u);
    EXPECT_TRUE(script.chased) << "the mine took the craft as its target";
    EXPECT_TRUE(script.burst) << "the mine burst";
    EXPECT_LT(script.healthAfter, script.healthBefore) << "the burst hit the craft";
    EXPECT_EQ(script.shotBy, script.mine) << "the mine is the attacker";
}

}  // namespace
