// A planet's spin in the starter skirmish: drawn as the map makes the
// planet, it is the planet's angular velocity, one way with the reverse
// chance at 0 and the other way at 1. A cruiser sent to dock at the terran
// world circles it in orbit the way the planet turns, while the planet's
// own step turns it by its class's rotation speed alone.
#include <gtest/gtest.h>

#include <cstring>

#include "StarterGameFixture.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "terrain/Planet.h"

namespace {

constexpr int32_t kCycleMs = 33;

class PlanetOrbitSkirmishTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_planet_orbit_");
        m_chance = cfgPLANET_REVERSE_ROT_CHANCE;
    }
    void TearDown() override {
        cfgPLANET_REVERSE_ROT_CHANCE = m_chance;
        if (m_entered) LeaveSkirmish();
    }

    static Planet* Terran() {
        for (Craft* c : Craft::GetCraftList())
            if (c->IsPlanet() && std::strcmp(c->GetClass().m_unitName, "UNIT_PLANET_TERRAN") == 0)
                return dynamic_cast<Planet*>(c);
        return nullptr;
    }

    struct Orbit {
        float spin = 0.0f;       // the planet's angular velocity about the vertical
        double turning = 0.0;    // the vertical part of (radius x velocity), summed
        float turnError = 0.0f;  // how far the planet's own turn strays from its rotation speed
    };

    // The game opened with the reverse chance; a fleet cruiser placed beside
    // the terran world is sent to dock there and flies on for 40 s.
    void Fly(float chance, Orbit& out) {
        cfgPLANET_REVERSE_ROT_CHANCE = chance;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        Planet* planet = Terran();
        ASSERT_NE(planet, nullptr);
        out.spin = planet->m_omega.y;
        Craft* ship = nullptr;
        for (Craft* c : TeamCrafts(1))
            if (!c->IsPlanet() && !c->GetClass().m_hidden && c->GetControl()) ship = c;
        ASSERT_NE(ship, nullptr);
        const Vector3 centre = planet->GetTransformPosition();
        const float R = planet->GetSphere().radius + ship->GetSphere().radius + 700.0f;
        Matrix34 at;
        Matrix34LookDirection(at, centre + Vector3(R, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
        ship->SetTransform(at);
        ship->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
        const float rate = planet->GetPlanetClass().m_rotationSpeed;
        for (int cycle = 0; cycle < 40000 / kCycleMs; ++cycle) {
            const Matrix34 before = planet->GetMatrix();
            g_Program.GameCycle(kCycleMs);
            Matrix34 expected;
            Matrix34::Multiply(expected, Matrix34RotationY(rate * kCycleMs * 0.001f), before);
            for (int r = 0; r < 3; ++r) {
                const float e = float((planet->GetMatrix().GetRow(r) - expected.GetRow(r)).Length());
                if (e > out.turnError) out.turnError = e;
            }
            if (cycle < 300) continue;  // on the circle first
            const Vector3 d = ship->GetTransformPosition() - centre;
            const Vector3& v = ship->m_velocity;
            out.turning += double(d.z) * v.x - double(d.x) * v.z;
        }
        g_Program.GameClose();
        ReleaseGameState();
    }

    float m_chance = 0.1f;
};

TEST_F(PlanetOrbitSkirmishTest, AnOrbitRoundAReversedPlanetTurnsTheOtherWay) {
    Orbit forward, reversed;
    ASSERT_NO_FATAL_FAILURE(Fly(0.0f, forward));
    ASSERT_NO_FATAL_FAILURE(Fly(1.0f, reversed));
    EXPECT_GT(forward.spin, 0.0f);
    EXPECT_LT(reversed.spin, 0.0f);
    EXPECT_NE(forward.turning, 0.0);
    EXPECT_LT(forward.turning * reversed.turning, 0.0)
        << "forward " << forward.turning << ", reversed " << reversed.turning;
    // Nothing turns the planet by its spin a second time.
    EXPECT_LT(forward.turnError, 1e-4f);
    EXPECT_LT(reversed.turnError, 1e-4f);
}

}  // namespace
