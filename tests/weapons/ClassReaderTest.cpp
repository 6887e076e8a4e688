// The weapon and ordnance class readers: defaults, what a record does not
// inherit from its base, and the sound checks.
#include <cmath>
#include <cstring>

#include "WeaponsFixture.h"
#include "rules/GameEvent.h"
#include "support/LogCapture.h"
#include "weapons/Cannon.h"
#include "weapons/SpecialSituation.h"
#include "weapons/WeaponClass.h"

namespace {

// Small weapon and ordnance files are written as strings, loaded by name through the fixture, and
// the fields of the resulting records are compared with what each file says or leaves out. The
// derived ordnance is the exception: it is built by hand from a loaded record, which then serves
// as its base. A record is built at the first request and kept, so a log capture or an event table
// has to be in place before the first request for the record it concerns. Where a file asks for
// something unusable, the tests check both the fallback value and the line written to the log.
struct Readers : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // The two prefixes hold just the class label, so what a file adds after them is what its
        // test is about. Changing a prefix changes the defaults seen by nearly every test below.
        const std::string w = "classLabel = \"weapon\"\n";
        const std::string o = "classLabel = \"ordnance\"\n";
        return {
            {"odf/weapons/vorlance/w_plain.odf", w},
            {"odf/weapons/vorlance/w_arc90.odf", w + "fireArc = 90\n"},
            {"odf/weapons/vorlance/w_reqs.odf",
             w + "multiReqClass0 = \"testa\"\nmultiReqMin0 = 2\n"
                 "multiReqClass1 = \"testb\"\nmultiReqMin1 = 1\nmultiReqMax1 = 3\n"
                 "multiReqClass3 = \"testa\"\n"},
            {"odf/weapons/vorlance/w_kind.odf", w + "beneficial = true\n"},
            {"odf/weapons/vorlance/w_pulse.odf", w + "wpnName = \"Pulse\"\n"},
            {"odf/weapons/vorlance/w_pulse2.odf", w + "wpnName = \"Pulse2\"\n"},
            {"odf/weapons/vorlance/w_type.odf", w + "weaponType = laser\n"},
            {"odf/weapons/vorlance/w_beam.odf", w + "weaponType = vorlance\nordName = \"o_lit\"\n"},
            {"odf/weapons/vorlance/w_sound.odf", w + "fireSound = \"gone\"\nloopFireSound = \"zap\"\n"},
            {"odf/weapons/vorlance/w_group.odf",
             w + "fireSoundGroup = \"broken\"\nloopFireSoundGroup = \"whole\"\n"},
            {"odf/weapons/vexon/o_plain.odf", o},
            {"odf/weapons/vexon/o_lit.odf", o + "shotColor = 0.5 0.25 1\nlightColor = 1 0 0\n"
                                                "shotGeometry = \"shell\"\ndamageBase = 12\n"},
            {"odf/weapons/vexon/o_shield.odf", o + "shieldGeometryName = \"XSHLDX01\"\n"},
            {"odf/weapons/vexon/o_odd_shield.odf", o + "shieldGeometryName = \"nosuch\"\n"},
            {"odf/weapons/vexon/o_long.odf",
             o + "energyEffectOnHitCraft = \"abcdefghijklmnopqrstuvwxyz0123456789\"\n"},
            {"odf/weapons/vexon/o_sound.odf",
             o + "hitSoundGroup = \"broken\"\nshieldHitSoundGroup = \"whole\"\n"},
            {"odf/weapons/vexon/o_label.odf", "classLabel = \"nosuchkind\"\n"},
            {"odf/weapons/vexon/w_load.odf", w + "ordnanceCapacity = 6\nfireEventID = \"volley\"\n"},
            {"odf/weapons/vexon/w_minus.odf", w + "ordnanceCapacity = -3\nfireEventID = \"nosuch\"\n"},
            {"odf/weapons/vexon/o_info.odf", o + "shotInfo = \"struck\"\n"},
            {"odf/weapons/vexon/o_noinfo.odf", o + "shotInfo = \"nosuch\"\n"},
            {"odf/weapons/vorlance/c_shots.odf", "classLabel = \"cannon\"\nmaxShots = 3\n"},
            {"odf/weapons/vorlance/c_minus.odf", "classLabel = \"cannon\"\nmaxShots = -2\n"},
        };
    }
};

// An angle in the file is in degrees for the full arc, while the record keeps half of it in
// radians: 90 becomes 45 degrees, which is 0.7853982. The other rows leave the key out and show
// the default.
TEST_F(Readers, WeaponKeysAndDefaults) {
    struct Case {
        const char* file;
        float fireArc;
        bool attackSpeech;
        bool pulse;
        int32_t weaponType;
    };
    // The name "Pulse" sets the pulse flag and "Pulse2" does not, so a longer name that merely
    // begins with the word must not match. The type "laser" ends as SPECIAL, the same as no type
    // at all, while "vorlance" gives BEAM.
    const Case cases[] = {
        {"w_plain", 0.3490658f, true, false, WeaponClass::SPECIAL},
        {"w_arc90", 0.7853982f, true, false, WeaponClass::SPECIAL},
        // A beneficial weapon does not announce an attack unless told.
        {"w_kind", 0.3490658f, false, false, WeaponClass::SPECIAL},
        {"w_pulse", 0.3490658f, true, true, WeaponClass::SPECIAL},
        {"w_pulse2", 0.3490658f, true, false, WeaponClass::SPECIAL},
        {"w_type", 0.3490658f, true, false, WeaponClass::SPECIAL},
        {"w_beam", 0.3490658f, true, false, WeaponClass::BEAM},
    };
    for (const Case& c : cases) {
        WeaponClass* r = WeaponRecord(c.file);
        ASSERT_NE(r, nullptr) << c.file;
        EXPECT_NEAR(r->m_fireArc, c.fireArc, 1e-6f) << c.file;
        EXPECT_EQ(r->m_attackSpeech, c.attackSpeech) << c.file;
        EXPECT_EQ(r->m_pulse, c.pulse) << c.file;
        EXPECT_EQ(r->m_weaponType, c.weaponType) << c.file;
        EXPECT_EQ(r->m_kindTag, MakeKindTag("WEPN")) << c.file;
        // Asking again must return the same pointer. Weapons and tests compare records by address,
        // so a second copy of the same file would break those comparisons.
        EXPECT_EQ(WeaponRecord(c.file), r) << "loaded once: " << c.file;
    }
    // The ordnance of "ordName" and its rating for the weapon system.
    WeaponClass* beam = WeaponRecord("w_beam");
    // The ordnance file lies in another folder than the weapon file, so the name alone has to find
    // it. The 12 checked below is the damageBase of o_lit; a weapon without ordnance rates 0
    // instead of following a null pointer.
    ASSERT_NE(beam->m_ordnanceClass, nullptr);
    EXPECT_EQ(beam->m_ordnanceClass, OrdnanceRecord("o_lit"));
    EXPECT_FLOAT_EQ(beam->GetDamageBaseDefault(), 12.0f);
    EXPECT_EQ(WeaponRecord("w_plain")->m_ordnanceClass, nullptr);
    EXPECT_EQ(WeaponRecord("w_plain")->GetDamageBaseDefault(), 0.0f);
}

// A count no weapon can hold is refused as it is read (a save of it could
// not be loaded back); event names resolve to the game events' numbers.
TEST_F(Readers, NegativeCountsAreRefusedAndEventNamesResolve) {
    // The order of the blocks gives the numbers: volley is 0 and struck is 1. The table has to be
    // loaded before the records are requested, since the names are turned into numbers while a
    // record is read.
    const std::string events = "volley {\n}\nstruck {\n}\n";
    LoadGameEventsFromText(events.data(), events.size());
    LogCapture capture;
    WeaponClass* load = WeaponRecord("w_load");
    WeaponClass* minus = WeaponRecord("w_minus");
    OrdnanceClass* info = OrdnanceRecord("o_info");
    OrdnanceClass* noinfo = OrdnanceRecord("o_noinfo");
    // The cast yields null if the label did not build a cannon record, which the joint assertion
    // below catches before a field is read.
    auto* shots = dynamic_cast<CannonClass*>(WeaponRecord("c_shots"));
    auto* fewer = dynamic_cast<CannonClass*>(WeaponRecord("c_minus"));
    const std::string log = capture.Finish();
    // The table is freed ahead of the assertions, so a failing one cannot leave it behind for the
    // next test. The checks still hold afterwards because the records keep plain numbers.
    FreeGameEvents();
    ASSERT_TRUE(load && minus && info && noinfo && shots && fewer);
    EXPECT_EQ(load->m_ordnanceCapacity, 6);
    // A refused count falls back to the default rather than being clamped: -3 gives 0 here, while
    // the cannon's -2 gives 1 below.
    EXPECT_EQ(minus->m_ordnanceCapacity, 0) << "unlimited";
    EXPECT_NE(log.find("ordnanceCapacity -3 refused"), std::string::npos) << log;
    EXPECT_EQ(shots->m_maxShots, 3);
    EXPECT_EQ(fewer->m_maxShots, 1) << "the prototype's";
    EXPECT_NE(log.find("maxShots -2 refused"), std::string::npos) << log;
    EXPECT_EQ(load->m_fireEvent, 0) << "the first event of the table";
    EXPECT_EQ(minus->m_fireEvent, -1);
    EXPECT_EQ(info->m_shotInfoEvent, 1);
    EXPECT_EQ(noinfo->m_shotInfoEvent, -1);
    // A weapon that names no event gets -1, as does one with an unknown name. Zero could not mean
    // "none", because it is the number of a real event.
    EXPECT_EQ(WeaponRecord("w_plain")->m_fireEvent, -1);
}

// The file fills entries 0, 1 and 3. Reading stops at the absent entry 2, so entry 3 is dropped
// although its class name is valid, and the count is 2.
TEST_F(Readers, RequirementsEndAtTheFirstGap) {
    WeaponClass* r = WeaponRecord("w_reqs");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->m_requirementCount, 2);
    ASSERT_EQ(r->m_requirements.size(), 3u);  // and the all-zero end entry
    // The classes are found at first use (a class may carry a weapon that
    // requires it).
    r->ResolveRequirements();
    EXPECT_EQ(r->m_requirements[0].m_craftClass, GameObjectClass::BuildRuntimeClassByName("testa"));
    EXPECT_EQ(r->m_requirements[0].m_minimum, 2);
    EXPECT_EQ(r->m_requirements[0].m_maximum, 2);  // absent: the minimum
    EXPECT_EQ(r->m_requirements[1].m_craftClass, GameObjectClass::BuildRuntimeClassByName("testb"));
    EXPECT_EQ(r->m_requirements[1].m_minimum, 1);
    EXPECT_EQ(r->m_requirements[1].m_maximum, 3);
    // The null class marks the end, so a walk over the list can stop there without consulting the
    // count.
    EXPECT_EQ(r->m_requirements[2].m_craftClass, nullptr);
    EXPECT_EQ(WeaponRecord("w_plain")->m_requirementCount, 0);
    // Without requirements there is not even an end entry. Code that walks the list must check for
    // an empty one before it looks at the first element.
    EXPECT_TRUE(WeaponRecord("w_plain")->m_requirements.empty());
}

TEST_F(Readers, MissingWeaponSoundsAreDropped) {
    // The capture starts before the first request, because a record already loaded would not be
    // read again and would log nothing.
    LogCapture log;
    WeaponClass* single = WeaponRecord("w_sound");
    WeaponClass* group = WeaponRecord("w_group");
    const std::string text = log.Finish();
    ASSERT_NE(single, nullptr);
    ASSERT_NE(group, nullptr);
    // A dropped sound leaves an empty string, and the other sound of the same record is kept. The
    // groups below behave alike: one is cleared without touching its neighbour.
    EXPECT_STREQ(single->m_fireSound, "");
    EXPECT_STREQ(single->m_loopFireSound, "zap");
    EXPECT_NE(text.find("Weapon Fire Sound gone missing."), std::string::npos) << text;
    EXPECT_STREQ(group->m_fireSoundGroup, "");
    EXPECT_STREQ(group->m_loopFireSoundGroup, "whole");
}

TEST_F(Readers, OrdnanceDoesNotInheritColourLightOrModel) {
    OrdnanceClass* lit = OrdnanceRecord("o_lit");
    ASSERT_NE(lit, nullptr);
    EXPECT_TRUE(lit->m_hasLight);
    EXPECT_STREQ(lit->m_shotGeometry, "shell");
    EXPECT_FLOAT_EQ(lit->m_shotColor.y, 0.25f);

    // The root is white; a file without the key is black.
    OrdnanceClass* plain = OrdnanceRecord("o_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_kindTag, MakeKindTag("ORDN"));
    // One sum stands for three checks, which works as long as no component is negative.
    EXPECT_EQ(plain->m_shotColor.x + plain->m_shotColor.y + plain->m_shotColor.z, 0.0f);
    EXPECT_FALSE(plain->m_hasLight);
    EXPECT_EQ(plain->m_shieldGeometry, 0);
    EXPECT_EQ(plain->m_effectOnHitShields.m_definition.Get(), Id("psimpact_smoke").Get());
    EXPECT_EQ(plain->m_missileSparksEffect.m_definition.Get(), Id("psmissile_sparks").Get());

    // Over the lit, coloured record as its base: still black, unlit, no
    // model, but the lookups and the rest come from the base.
    ParameterDB file(Id("o_shield"));
    // Calling the derivation on the lit record makes that record the base, so a value that leaked
    // through would show up as its colour, light or "shell" model.
    OrdnanceClass* derived = static_cast<OrdnanceClass*>(lit->DeriveFromOdf(file));
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->m_shotColor.x + derived->m_shotColor.y + derived->m_shotColor.z, 0.0f);
    EXPECT_FALSE(derived->m_hasLight);
    EXPECT_STREQ(derived->m_shotGeometry, "");
    EXPECT_FLOAT_EQ(derived->m_damageBase.GetDefault(), 12.0f);
    EXPECT_EQ(derived->m_shieldGeometry, 0);  // names match without regard to case
    // An unknown shield model gives -1, which keeps it apart from index 0, the value of both the
    // default and the first match above.
    EXPECT_EQ(OrdnanceRecord("o_odd_shield")->m_shieldGeometry, -1);
}

TEST_F(Readers, OrdnanceNamesSoundsAndLabels) {
    OrdnanceClass* longName = OrdnanceRecord("o_long");
    ASSERT_NE(longName, nullptr);
    // The name in the file has 36 characters and is cut to 31: the 26 letters and the digits
    // 01234. The length check also shows that the cut text is still terminated.
    EXPECT_EQ(std::strlen(longName->m_energyEffectOnHitCraft), 31u);
    EXPECT_EQ(std::strncmp(longName->m_energyEffectOnHitCraft, "abcdefghijklmnopqrstuvwxyz01234", 31), 0);

    LogCapture log;
    OrdnanceClass* sound = OrdnanceRecord("o_sound");
    OrdnanceClass* unknown = OrdnanceRecord("o_label");
    const std::string text = log.Finish();
    ASSERT_NE(sound, nullptr);
    EXPECT_STREQ(sound->m_hitSoundGroup, "");
    EXPECT_STREQ(sound->m_shieldHitSoundGroup, "whole");
    EXPECT_NE(text.find("Ordinance Hit Sound gone.wav missing."), std::string::npos) << text;
    // An unknown class label gives no record at all, so callers get null and the log names the
    // label.
    EXPECT_EQ(unknown, nullptr);
    EXPECT_NE(text.find("Missing class nosuchkind in"), std::string::npos) << text;
}

// No cost: nothing over nothing is 0, anything else the largest float.
TEST_F(Readers, RatingAtNoSpecialCost) {
    // Both objects keep their defaults and the target is null, so the rating rests on the
    // ordnance's damage and its missing cost.
    SpecialSituation situation;
    WeaponClass weapon;
    EXPECT_EQ(OrdnanceRecord("o_plain")->RateTarget(situation, nullptr, weapon), 0.0f);
    EXPECT_EQ(OrdnanceRecord("o_lit")->RateTarget(situation, nullptr, weapon), 3.402823466e38f);
    // The stored reciprocal is infinite, so a bare product would not do: 0 times infinity is not a
    // number, and 12 times infinity is infinite. The two results above show that both cases are
    // handled separately.
    EXPECT_TRUE(std::isinf(OrdnanceRecord("o_lit")->m_specialEnergyCostReciprocal));
}

}  // namespace
