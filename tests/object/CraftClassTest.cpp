// The craft class record: the keys of a definition file, the physics file,
// the ship classes and the mass of a model box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object/CraftClass.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "rules/GameEvent.h"
#include "scene/Quarn3D_Light.h"
#include "support/LogCapture.h"

namespace {

// Loads small craft definition and physics files and checks the class record they produce, along
// with what was logged on the way. ExtraFiles supplies the text, Class turns a file name into a
// CraftClass, and a LogCapture started before that call picks up the warnings of the load. Some
// tests go on from a loaded class: they derive another from it, read its engine light or build an
// object and attack it. The mass test stands apart and calls a static function on plain boxes,
// with no files.
class CraftClassRead : public ObjectWorld {
protected:
    // Several files are wrong on purpose: 1e999 is too large for a finite number, half-lives,
    // speed and inertia are 0, and c_nophysics.odf names a physics file that is not in this list.
    // A ship file reaches its physics through physicsFile; c_derived.odf leaves that key out to
    // show what a base passes on.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/physics/smoothtest.odf", "physics = \"Smooth\"\ncombatSpeed = 40\nwarpSpeed = 900\n"},
            {"odf/physics/alttest.odf",
             "physics = \"smooth\"\nturnOmega = 0.7\npitchDefault = 10\nmaxBankAngle = 0\n"
             "minSpeedFractionForBank = 0.3\nmaxSpeedFractionForBank = 0.9\nsideDragHalfLife = 0\n"
             "verticalDragHalfLife = 4\nturnOmegaMaxSpeedFraction = 0.25\nturnOmegaFractionAtRest = 0.5\n"
             "maxPitchOmega = 1e999\nmaxBankOmega = 1e999\nbankOmega = 0.4\n"},
            {"odf/physics/hovertest.odf",
             "physics = \"skarn\"\ncombatSpeed = 20\nbraccelControlStiffness = 4\n"
             "rotationAcceleration = 2\nrotationStiffness = 9\n"},
            {"odf/physics/badinertia.odf", "physics = \"skarn\"\ncombatSpeed = 0\nfrontBackInertia = 0\n"},
            {"odf/ships/c_alt.odf", "classLabel = \"craft\"\nphysicsFile = \"alttest.odf\"\n"},
            {"odf/ships/c_hover.odf", "classLabel = \"craft\"\nphysicsFile = \"hovertest.odf\"\n"},
            {"odf/ships/c_badinertia.odf", "classLabel = \"craft\"\nphysicsFile = \"badinertia.odf\"\n"},
            {"odf/physics/stationtest.odf", "physics = \"STATIONARY\"\nwarpSpeed = 5\n"},
            {"odf/ships/c_cruiser.odf",
             "classLabel = \"craft\"\nshipClass = \"Cruiser\"\n"
             "physicsFile = \"smoothtest.odf\"\n"},
            {"odf/ships/c_other.odf", "classLabel = \"craft\"\nshipClass = \"other\"\n"},
            {"odf/other/c_dlight.odf", "classLabel = \"craft\"\nbaseName = \"dlight\"\nhidden = 1\n"},
            {"odf/other/c_ambient.odf", "classLabel = \"craft\"\nbaseName = \"ambientlight\"\n"},
            {"odf/other/c_lamp.odf",
             "classLabel = \"craft\"\npointLightColor = 255 128 0\npointLightStart = 300\npointLightRange = "
             "50\n"},
            {"odf/ships/c_frigate.odf", "classLabel = \"craft\"\nshipClass = \"frigate\"\n"},
            {"odf/ships/c_base.odf",
             "classLabel = \"craft\"\nis_starbase = 1\n"
             "physicsFile = \"stationtest.odf\"\n"},
            {"odf/ships/c_derived.odf", "classLabel = \"craft\"\nshipClass = \"scout\"\n"},
            {"odf/ships/c_nophysics.odf",
             "classLabel = \"craft\"\nphysicsFile = \"missing.odf\"\n"
             "shipClass = \"scout\"\n"},
            {"odf/ships/c_keys.odf",
             "classLabel = \"craft\"\nshipClass = \"destroyer\"\n"
             "showclass = \"0123456789012345678901234567890123456789\"\n"
             "eventSelect = \"known_event\"\neventAttack = \"unknown_event\"\neventStop = \"\"\n"
             "possibleCraftNames = \"Ash\" \"Birch\" \"Cedar\"\nmaximumCrew = 250\n"
             "resourcesCanHandle = \"Veridium\" \"Metal\" \"Nothing\"\ncommandPointCost = 120\n"
             "startYear = 2100\nendYear = 2300\n"},
        };
    }
    // Null both when no class is found and when it is not a CraftClass, so the callers assert on
    // the result before they use it.
    CraftClass* Class(const char* name) {
        return dynamic_cast<CraftClass*>(GameObjectClass::FindRuntimeClassByName(name));
    }
};

TEST_F(CraftClassRead, ShipClassesMatchWithoutCaseAndUnknownOnesWarn) {
    struct Row {
        const char* file;
        int32_t shipClass;
        bool warns;
    };
    // "frigate" is not an accepted ship class, and neither is "other", although the record ends up
    // as SHIPCLASS_OTHER. The starbase has no shipClass key at all and gets the same value without
    // a warning.
    const Row rows[] = {{"c_cruiser.odf", SHIPCLASS_CRUISER, false},
                        {"c_other.odf", SHIPCLASS_OTHER, true},
                        {"c_frigate.odf", SHIPCLASS_OTHER, true},
                        {"c_base.odf", SHIPCLASS_OTHER, false}};
    for (const Row& r : rows) {
        // A capture per row, started before the load, so that one file's warning is not counted
        // for the next.
        LogCapture capture;
        CraftClass* c = Class(r.file);
        const std::string log = capture.Finish();
        ASSERT_NE(c, nullptr) << r.file;
        EXPECT_EQ(c->m_shipClass, r.shipClass) << r.file;
        // Compares found with expected, so a warning that should not be there fails the row just
        // as a missing one does.
        EXPECT_EQ(log.find("Ship class definition was not found!") != std::string::npos, r.warns) << r.file;
        EXPECT_EQ(c->m_signature, CraftClass::kSignature);
        EXPECT_STREQ(c->GetClassLabel(), "craft");
    }
}

TEST_F(CraftClassRead, PhysicsFilesChooseTheFlightModel) {
    CraftClass* cruiser = Class("c_cruiser.odf");
    ASSERT_NE(cruiser, nullptr);
    // The file says "Smooth" and another "smooth"; the type is matched without regard to case, as
    // "STATIONARY" is below.
    EXPECT_EQ(cruiser->m_physicsType, PHYSICS_SMOOTH);
    EXPECT_NE(dynamic_cast<SmoothParameterSet*>(cruiser->m_physicsSet), nullptr);
    EXPECT_FLOAT_EQ(cruiser->m_combatSpeed, 40.0f);
    EXPECT_FLOAT_EQ(cruiser->m_warpSpeed, 900.0f);
    // A station type reads no speeds.
    CraftClass* base = Class("c_base.odf");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->m_physicsType, PHYSICS_STATION);
    EXPECT_EQ(base->m_physicsSet, nullptr);
    // The physics file does say warpSpeed = 5; the record keeps -1 because the station type skips
    // it.
    EXPECT_FLOAT_EQ(base->m_warpSpeed, -1.0f);
    EXPECT_TRUE(base->m_isStarbase);

    // Without a physics file the type and warp speed come from the base.
    ParameterDB file("c_derived.odf");
    // Derives straight from the loaded cruiser, so whatever c_derived.odf leaves out comes from
    // there: 900 is the cruiser's warp speed. Its own shipClass still replaces the cruiser's.
    CraftClass* derived = static_cast<CraftClass*>(cruiser->DeriveFromOdf(file));
    EXPECT_EQ(derived->m_physicsType, PHYSICS_SMOOTH);
    EXPECT_FLOAT_EQ(derived->m_warpSpeed, 900.0f);
    EXPECT_EQ(derived->m_shipClass, SHIPCLASS_SCOUT);
    // With the prototype as base: no flight model.
    CraftClass* other = Class("c_other.odf");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_physicsType, PHYSICS_NONE);
    EXPECT_FLOAT_EQ(other->m_warpSpeed, -1.0f);

    // A physics file that does not open is no longer silent.
    LogCapture capture;
    CraftClass* missing = Class("c_nophysics.odf");
    const std::string log = capture.Finish();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_physicsType, PHYSICS_NONE);
    EXPECT_NE(log.find("missing.odf"), std::string::npos) << log;
}

TEST_F(CraftClassRead, SmoothSetsTakeAlternativesRadiansAndSkipUnusedKeys) {
    LogCapture capture;
    CraftClass* c = Class("c_alt.odf");
    const std::string log = capture.Finish();
    ASSERT_NE(c, nullptr);
    auto* set = dynamic_cast<SmoothParameterSet*>(c->m_physicsSet);
    ASSERT_NE(set, nullptr);
    // The file has no maxTurnOmega; the value comes from the alternative key turnOmega.
    EXPECT_FLOAT_EQ(set->maxTurnOmega, 0.7f);
    // Degrees become radians and the sign turns: 10 x pi / 180 = 0.17453292, stored as negative.
    EXPECT_FLOAT_EQ(set->pitchDefault, -0.17453292f);
    // maxBankAngle 0: the two bank fractions are not read.
    EXPECT_FLOAT_EQ(set->maxBankAngle, 0.0f);
    // The file gives 0.3 and 0.9, so zeros here show that the keys were skipped rather than
    // missing.
    EXPECT_FLOAT_EQ(set->minSpeedFractionForBank, 0.0f);
    EXPECT_FLOAT_EQ(set->maxSpeedFractionForBank, 0.0f);
    // A zero half-life stays 0 and is reported, not inverted.
    EXPECT_FLOAT_EQ(set->m_inverseSideDragHalfLife, 0.0f);
    EXPECT_NE(log.find("m_inverseSideDragHalfLife == 0"), std::string::npos) << log;
    // Stored as the inverse of the half-life: 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(set->m_inverseVerticalDragHalfLife, 0.25f);
    // The file's 0.25 is stored with 1e-6 added.
    EXPECT_FLOAT_EQ(set->turnOmegaMaxSpeedFraction, 0.250001f);
    // The root is 0.500001, so the slope is about 0.999998. A slope worked out from the plain 0.25
    // would be 1, which is 2e-6 away and outside the tolerance.
    EXPECT_NEAR(set->turnSlope, 0.5f / std::sqrt(0.250001f), 1e-6f);
    // Missing keys are logged and stay 0.
    EXPECT_FLOAT_EQ(set->maxForwardAccel, 0.0f);
    EXPECT_NE(log.find("Couldn't find forwardAccel in either odf"), std::string::npos) << log;
    // An alternative that is found counts as found, so no message may name turnOmega.
    EXPECT_EQ(log.find("Couldn't find turnOmega"), std::string::npos) << log;
    // A primary that is not finite is refused by its own name; the
    // alternative is taken when there is one, else the field keeps its value.
    EXPECT_TRUE(std::isfinite(set->maxPitchOmega));
    EXPECT_NE(log.find("Physics key maxPitchOmega is not a finite number"), std::string::npos) << log;
    // The file's 1e999 is refused and bankOmega = 0.4 steps in. The log still names the refused
    // key, so a bad value shows even when the alternative covers it.
    EXPECT_FLOAT_EQ(set->maxBankOmega, 0.4f);
    EXPECT_NE(log.find("Physics key maxBankOmega is not a finite number"), std::string::npos) << log;

    // A class naming no physics file copies its base's set.
    ParameterDB file("c_derived.odf");
    CraftClass* derived = static_cast<CraftClass*>(c->DeriveFromOdf(file));
    auto* copy = dynamic_cast<SmoothParameterSet*>(derived->m_physicsSet);
    ASSERT_NE(copy, nullptr);
    // The derived class gets a set of its own with equal values, not a pointer to its base's set.
    EXPECT_NE(copy, set);
    EXPECT_FLOAT_EQ(copy->maxTurnOmega, 0.7f);
}

TEST_F(CraftClassRead, HoverSetsDeriveInertiaGainAndDamping) {
    struct Row {
        const char* file;
        float inverseInertia, speedGain, damping, rotationLimit, rotationDamping;
        bool warns;
    };
    // Without "frontBackInertia" the inertia is 2.0: 2 / 20 gives 10 and 200.
    // An inertia of 0 warns and takes 2.0; combat speed 0 gives no gain.
    const Row rows[] = {{"c_hover.odf", 10.0f, 200.0f, 4.0f, 0.5f, 6.0f, false},
                        {"c_badinertia.odf", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, true}};
    for (const Row& r : rows) {
        LogCapture capture;
        CraftClass* c = Class(r.file);
        const std::string log = capture.Finish();
        ASSERT_NE(c, nullptr) << r.file;
        EXPECT_EQ(c->m_physicsType, PHYSICS_SKARN) << r.file;
        auto* set = dynamic_cast<SkarnParameterSet*>(c->m_physicsSet);
        ASSERT_NE(set, nullptr) << r.file;
        EXPECT_FLOAT_EQ(set->inverseInertia, r.inverseInertia) << r.file;
        EXPECT_FLOAT_EQ(set->speedGain, r.speedGain) << r.file;
        EXPECT_FLOAT_EQ(set->damping, r.damping) << r.file;
        EXPECT_FLOAT_EQ(set->rotationSpeedLimit, r.rotationLimit) << r.file;
        EXPECT_FLOAT_EQ(set->rotationDamping, r.rotationDamping) << r.file;
        // Would catch a division by the combat speed of 0 in the second row.
        EXPECT_TRUE(std::isfinite(set->speedGain)) << r.file;
        EXPECT_EQ(log.find("frontBackInertia 0 is not above 0") != std::string::npos, r.warns) << log;
    }
}

TEST_F(CraftClassRead, KeysEventsNamesAndTheLongShowclass) {
    // The fifth event of the table (number 4).
    const std::string events = "e0 {\n}\ne1 {\n}\ne2 {\n}\ne3 {\n}\nknown_event {\n}\n";
    // The events must be loaded before the class, because the class turns event names into numbers
    // as it loads. Afterwards the record holds plain numbers, so the events can be freed before
    // the checks.
    LoadGameEventsFromText(events.data(), events.size());
    LogCapture capture;
    CraftClass* c = Class("c_keys.odf");
    const std::string log = capture.Finish();
    FreeGameEvents();
    ASSERT_NE(c, nullptr);
    // The file's 40 characters are cut to the first 31, while the log line quotes the whole name.
    EXPECT_EQ(std::string(c->m_showclass), "0123456789012345678901234567890");
    EXPECT_NE(log.find("Error! showClass 0123456789012345678901234567890123456789 in odf"),
              std::string::npos);
    EXPECT_EQ(c->m_events[0], 4);
    // A name that matches no event is marked differently from an empty or missing key, which both
    // give kNoEvent.
    EXPECT_EQ(c->m_events[1], CraftClass::kEventNotFound);
    EXPECT_EQ(c->m_events[5], CraftClass::kNoEvent);  // empty
    EXPECT_EQ(c->m_events[6], CraftClass::kNoEvent);  // missing
    ASSERT_EQ(c->NameCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(c->NameUsesAt(i), 0);
    EXPECT_FLOAT_EQ(c->m_maximumCrew, 250.0f);
    EXPECT_TRUE(c->m_resourcesCanHandle[2]);
    EXPECT_TRUE(c->m_resourcesCanHandle[4]);
    EXPECT_FALSE(c->m_resourcesCanHandle[3]);
    EXPECT_FLOAT_EQ(c->m_commandPointCost, 120.0f);
    EXPECT_EQ(c->m_startYear, 2100);
    EXPECT_EQ(c->m_endYear, 2300);
    // Defaults of keys the file leaves out.
    EXPECT_FLOAT_EQ(c->m_dedicatedRepairPoints, 15.0f);
    EXPECT_FLOAT_EQ(c->m_longRangeSensorRangeMultiplier, 60.0f);
    EXPECT_EQ(c->m_selfDestruct, "xSelfDestruct");
    EXPECT_EQ(c->m_soundGroups[3], "VX_GRP_EXP_Ship_Medium");
    EXPECT_STREQ(c->m_craftTooltip, "unspecified");
    // Only resources 2 and 4, which the class can handle, are in the running. Number 3 has the
    // most, 9, but is passed over, so the largest is 4 with 3 units against 1.
    const float held[6] = {5, 5, 1, 9, 3, 0};
    EXPECT_EQ(c->ChooseResource(held), 2);
    EXPECT_EQ(c->ChooseLargestResource(held), 4);
}

TEST(CraftClassMass, ABoxGivesMassCentreAndInertia) {
    float mass = 0.0f, inertia[3] = {};
    Vector3 centre;
    // The box measures 10 x 4 x 20. The three inertias stand in the ratio of the summed squares of
    // the two sides across each axis: 4² + 20² = 416, 10² + 20² = 500 and 10² + 4² = 116, each
    // times about 16.74. The long axis, z, therefore has the smallest.
    CraftClass::MassFromBox(Vector3(-5.0f, -2.0f, -10.0f), Vector3(5.0f, 2.0f, 10.0f), 1.0f, mass, centre,
                            inertia);
    EXPECT_NEAR(mass, 410.0, 410.0 * 1e-5);
    EXPECT_NEAR(inertia[0], 6964.5, 6964.5 * 1e-5);
    EXPECT_NEAR(inertia[1], 8370.8, 8370.8 * 1e-5);
    // 1942.0 to one decimal.
    EXPECT_NEAR(inertia[2], 1942.02, 1942.0 * 1e-5);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);
    // The same size of box moved off the origin, with the factor before mass doubled: the mass
    // doubles from 410 to 820, so position does not enter into it, and the centre is the middle of
    // the corners, (0 + 20) / 2 = 10 in z.
    CraftClass::MassFromBox(Vector3(0, 0, 0), Vector3(10, 4, 20), 2.0f, mass, centre, inertia);
    EXPECT_NEAR(mass, 820.0, 820.0 * 1e-5);
    EXPECT_FLOAT_EQ(centre.z, 10.0f);
}

TEST_F(CraftClassRead, AClassWithoutAModelKeepsMassAndInertiaAboveZero) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("c_other.odf");
    ASSERT_NE(c, nullptr);
    CraftClass* craft = static_cast<CraftClass*>(c);
    // With no model there is no box to measure, so a floor of 1e-3 must hold; a zero here would
    // make a division by mass or inertia infinite.
    EXPECT_GE(craft->m_mass, 1e-3f);
    for (float i : craft->m_inertia) EXPECT_GE(i, 1e-3f);
}

TEST_F(CraftClassRead, LightClassesCarryTheirEngineLight) {
    struct Case {
        const char* file;
        int32_t kind;
        int32_t lightType;  // 0: no light node
    };
    // The first two files get their light from baseName, "dlight" and "ambientlight"; the lamp
    // gets its own from the pointLight keys.
    const Case cases[] = {
        {"c_dlight.odf", GameObjectClass::LIGHT_DIRECTIONAL, Quarn3D_Light::LIGHT_DIRECTIONAL},
        {"c_ambient.odf", GameObjectClass::LIGHT_AMBIENT, Quarn3D_Light::LIGHT_AMBIENT},
        {"c_lamp.odf", GameObjectClass::LIGHT_POINT, Quarn3D_Light::LIGHT_POINT},
        {"c_other.odf", GameObjectClass::LIGHT_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName(c.file);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->m_lightKind, c.kind);
        // A class without a light must have a null pointer, and the row stops here because the
        // checks below read through it.
        if (c.lightType == 0) {
            EXPECT_EQ(cls->m_light, nullptr);
            continue;
        }
        ASSERT_NE(cls->m_light, nullptr);
        EXPECT_EQ(cls->m_light->GetLightType(), c.lightType);
    }
    const GameObjectClass* lamp = GameObjectClass::BuildRuntimeClassByName("c_lamp.odf");
    // The key names and the fields do not line up: pointLightStart = 300 becomes the range and
    // pointLightRange = 50 the falloff.
    EXPECT_FLOAT_EQ(lamp->m_light->m_range, 300.0f);
    EXPECT_FLOAT_EQ(lamp->m_light->m_falloff, 50.0f);
}

// An attacked craft tells the local player by its class: a starbase class
// calls its base under attack, any other craft an enemy engaged.
TEST_F(CraftClassRead, AnAttackedStarbaseCallsItsBaseUnderAttack) {
    // Static so that the capture-free hook can add to it, and cleared in case the test runs again
    // in the same process.
    static std::vector<std::string> s_events;
    s_events.clear();
    GetGameObjectServices().localPlayerTeam = [] { return 1; };
    GetGameObjectServices().advisorEvent = [](const char* event, GameObject&) { s_events.push_back(event); };
    // Both crafts are built on team 1, the local player's team. The order of the files is the
    // order of the events expected below.
    for (const char* file : {"c_base.odf", "c_frigate.odf"}) {
        GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName(file);
        ASSERT_NE(cls, nullptr) << file;
        GameObject* o = cls->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
        ASSERT_TRUE(o && o->IsCraft()) << file;
        o->OnAttacked(0, 2);
    }
    EXPECT_EQ(s_events, (std::vector<std::string>{"BaseUnderAttack", "EnemyEngaged"}));
}

}  // namespace
