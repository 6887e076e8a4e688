/*
 * Exercises a ship's weapon system with recording weapons, so a test can see which mount was told
 * to fire and at what. Most tests build a ship from a definition file, fetch its weapon system,
 * set fields such as the pool or the loaded counts by hand, then fire or advance time and read the
 * fields back. The energy pool and the fore and aft loaded counts are the state that firing and
 * simulation share: firing marks what was used, and Simulate charges for it. The later tests write
 * save records, some of them damaged on purpose, and load them into a ship that already has
 * weapons.
 */
#include <cmath>
#include <cstdio>

#include "SystemsFixture.h"
#include "support/LogCapture.h"
#include "services/WorldSave.h"

namespace {

using WeaponsTest = SystemsWorld;

TEST_F(WeaponsTest, TheClassWeaponsAreBuiltWithTheirHardpoints) {
    TestObject* o = Make("armed.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    ASSERT_EQ(ws.m_weapons.size(), 5u);
    // Slot 0 is the only beam with a weaponHardpoints line; the next one is built with an empty
    // list rather than inheriting hp_1.
    EXPECT_EQ(beam->hardpoints[0], std::vector<std::string>({"hp_1"}));
    EXPECT_TRUE(beam->hardpoints[1].empty());
    // The default range of the recording weapon, so the maximum was taken from the built weapons
    // themselves.
    EXPECT_FLOAT_EQ(ws.m_maxBeamRange, 100.0f);
    EXPECT_EQ(ws.m_nonSpecialCount, 5);
    EXPECT_EQ(ws.m_foreLauncher, nullptr);
    // A team change rebuilds the set instead of adding a second one, with
    // lockstep weapons: local ones would never fire for the new owner.
    o->ChangeTeam(2);
    ASSERT_EQ(ws.m_weapons.size(), 5u);
    EXPECT_FALSE(W(ws, 0).built);
    // The global list also stands at five, so the old weapons were removed and not merely dropped
    // from the ship.
    EXPECT_EQ(Weapon::GlobalWeaponList().size(), 5u);
    EXPECT_EQ(ws.m_nonSpecialCount, 5);
}

TEST_F(WeaponsTest, NebulaDisabledEmptiesPoolAndTubes) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    EXPECT_FLOAT_EQ(ws.m_foreLoaded, 1.0f);
    EXPECT_FLOAT_EQ(ws.m_aftLoaded, 1.0f);
    // Set after the tubes were seen to be full, so the zeros below come from the cycle and not
    // from an empty start.
    ws.m_nebulaDisabled = true;
    Cycle();
    EXPECT_EQ(ws.m_energyPool, 0.0f);
    EXPECT_EQ(ws.m_foreLoaded, 0.0f);
    EXPECT_EQ(ws.m_aftLoaded, 0.0f);
    EXPECT_EQ(ws.GetEnergyPool(), 0.0f);
}

TEST_F(WeaponsTest, BeamsDrainThePoolAndRefillOnlyWhenIdle) {
    TestObject* o = Make("armed.odf", "ship");
    TestObject* t = Make("bare.odf", "target", 2);
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    o->m_IsCurrentlyFocusEntity = 1;  // a player's ship: pool above 0.2 is enough
    ws.FireVorlances(t);
    ASSERT_TRUE(ws.m_beamsFiring);
    // One second of fire leaves 0.5 and the next leaves 0, at which point the beams stop by
    // themselves. Refilling begins in the third step, once nothing is firing.
    ws.Simulate(1.0f);
    EXPECT_FLOAT_EQ(ws.m_energyPool, 0.5f);
    ws.Simulate(1.0f);
    EXPECT_EQ(ws.m_energyPool, 0.0f);
    EXPECT_FALSE(ws.m_beamsFiring);
    ws.Simulate(1.0f);
    EXPECT_GT(ws.m_energyPool, 0.0f);
    // A computer ship needs the pool above 0.75.
    o->m_IsCurrentlyFocusEntity = 0;
    // 0.7 is enough for a player's ship (above 0.2) but not for a computer ship (above 0.75), so
    // the same call now starts nothing.
    ws.m_energyPool = 0.7f;
    ws.FireVorlances(t);
    EXPECT_FALSE(ws.m_beamsFiring);
}

TEST_F(WeaponsTest, OnlyTheAllowedNumberOfBeamsFireFromTheEnd) {
    TestObject* o = Make("armed.odf", "ship");
    TestObject* t = Make("bare.odf", "target", 2);
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    // Five weapons: four beams and a pulse beam last; the pulse beam cannot
    // fire, so the walk reaches the standard beams.
    W(ws, 4).canFire = false;
    // The walk goes from slot 4 down. Slot 4 cannot fire and does not use up the allowance of two,
    // so slots 3 and 2 fire and the walk ends before slots 1 and 0.
    ws.FireVorlances(t);
    EXPECT_EQ(W(ws, 0).fired, 0);
    EXPECT_EQ(W(ws, 1).fired, 0);
    EXPECT_EQ(W(ws, 2).fired, 1);
    EXPECT_EQ(W(ws, 3).fired, 1);
    EXPECT_EQ(W(ws, 3).lastTarget, t);
    EXPECT_FALSE(ws.m_pulseFiring);
    // With room for every beam, the pulse beam fires after the walk.
    W(ws, 4).canFire = true;
    // With the limit at 10 the walk gets down to slot 0, whose count goes from 0 to 1, and there
    // is still allowance left for the pulse beam.
    ws.GetWeaponClass().m_numberOfBeams = 10;
    ws.FireVorlances(t);
    EXPECT_EQ(W(ws, 4).fired, 1);
    EXPECT_TRUE(ws.m_pulseFiring);
    EXPECT_EQ(W(ws, 0).fired, 1);
}

TEST_F(WeaponsTest, TorpedoesNeedAWholeLoadedTorpedo) {
    TestObject* o = Make("tubes.odf", "ship");
    TestObject* t = Make("bare.odf", "target", 2);
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    ASSERT_NE(ws.m_foreLauncher, nullptr);
    ASSERT_NE(ws.m_aftLauncher, nullptr);
    // The fore tube can reach the target but is not fully loaded. The full aft tube does not step
    // in for it, so nothing fires and no ordnance is spent, although ChooseReadyWeapon still
    // answers 2.
    ws.m_foreLoaded = 0.9f;
    ws.FireVexons(t);
    EXPECT_EQ(ws.m_foreLauncher->m_currentOrdnanceCount, 4);
    EXPECT_FALSE(ws.m_foreFired);
    EXPECT_FALSE(ws.m_aftFired);
    EXPECT_EQ(static_cast<RecWeapon*>(ws.m_aftLauncher)->fired, 0);
    EXPECT_EQ(ws.ChooseReadyWeapon(t), 2);
    // The fore tube out of reach: the aft one fires and the cycle pays.
    static_cast<RecWeapon*>(ws.m_foreLauncher)->canFire = false;
    ws.FireVexons(t);
    EXPECT_TRUE(ws.m_aftFired);
    // A step of zero seconds settles the cost of the shot without any reloading. The aft tube
    // drops from 1 to 0, yet the torpedo is taken from the fore launcher's count, 4 to 3: that
    // launcher holds the stock for both tubes.
    ws.Simulate(0.0f);
    EXPECT_FLOAT_EQ(ws.m_aftLoaded, 0.0f);
    EXPECT_EQ(ws.m_foreLauncher->m_currentOrdnanceCount, 3);
    EXPECT_FLOAT_EQ(ws.m_energyPool, 0.8f);
    // An empty fore launcher blocks every torpedo.
    ws.m_foreLauncher->m_currentOrdnanceCount = 0;
    EXPECT_EQ(ws.ChooseReadyWeapon(t), 0);
}

TEST_F(WeaponsTest, TubesLoadAlternatelyOneTorpedoAtATime) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    // Both tubes start empty with room for two, so four loads are needed to fill them.
    ws.m_foreLoaded = ws.m_aftLoaded = 0.0f;
    ws.GetWeaponClass().m_foreTorpedoes = 2;
    ws.GetWeaponClass().m_aftTorpedoes = 2;
    std::vector<int> order;
    int cycles = 0, firstAt = -1;
    float fore = 0.0f, aft = 0.0f;
    // The cap of 3000 steps of 0.01 s is 30 seconds of game time; it ends the loop if a tube never
    // fills.
    while (order.size() < 4 && cycles < 3000) {
        ws.Simulate(0.01f);
        ++cycles;
        // A load counts when the tube has gained a whole torpedo since the last one noted: from 0
        // at 1.0, then from 1 at 2.0. Partial progress adds nothing to the order.
        if (ws.m_foreLoaded >= fore + 1.0f) {
            order.push_back(1);
            fore = ws.m_foreLoaded;
            if (firstAt < 0) firstAt = cycles;
        }
        if (ws.m_aftLoaded >= aft + 1.0f) {
            order.push_back(2);
            aft = ws.m_aftLoaded;
        }
    }
    EXPECT_EQ(order, std::vector<int>({1, 2, 1, 2}));
    // The first torpedo takes about 3.33 s, near step 333; the tolerance allows two steps either
    // way.
    EXPECT_NEAR(firstAt * 0.01f, 3.33f, 0.02f);
}

TEST_F(WeaponsTest, LockStrengthSkipsTheLastWeapon) {
    // Equal teams give 2 and different teams 0, which makes the target on team 2 hostile and the
    // last object friendly.
    GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    TestObject* o = Make("armed.odf", "ship");
    TestObject* t = Make("bare.odf", "target", 2);
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    W(ws, 4).lock = 0.9f;
    W(ws, 1).lock = 0.4f;
    // Slot 4 has the best lock, 0.9, but is the last weapon and is left out, so the answer is slot
    // 1's 0.4. Asking for 2 gives 0 while just one of the counted weapons has a lock.
    EXPECT_FLOAT_EQ(ws.GetLockStrength(t, 1), 0.4f);
    EXPECT_FLOAT_EQ(ws.GetLockStrength(t, 2), 0.0f);
    EXPECT_FALSE(ws.IsLockedOn(t));
    // A second lock, 0.8 on slot 2, turns the answer to locked; the single 0.4 was not enough.
    W(ws, 2).lock = 0.8f;
    EXPECT_TRUE(ws.IsLockedOn(t));
    EXPECT_EQ(ws.GetLockStrength(nullptr, 1), 0.0f);
    TestObject* friendly = Make("bare.odf", "friend", 1);
    EXPECT_EQ(ws.GetLockStrength(friendly, 1), 0.0f);
}

TEST_F(WeaponsTest, RepairPastFullRefillsTorpedoes) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    ws.m_foreLauncher->m_currentOrdnanceCount = 1;
    ws.m_aftLauncher->m_currentOrdnanceCount = 4;
    // Missing torpedoes count as damage: 3 gone from the fore launcher and none from the aft one.
    EXPECT_FLOAT_EQ(ws.GetDamage(), 3.0f);
    // An amount of 2.5 is less than the 3 missing, yet the fore launcher goes from 1 to a full 4
    // and nothing of the amount is handed back.
    EXPECT_FLOAT_EQ(ws.Repair(2.5f), 0.0f);
    EXPECT_EQ(ws.m_foreLauncher->m_currentOrdnanceCount, 4);
    EXPECT_FLOAT_EQ(ws.GetDamage(), 0.0f);
}

TEST_F(WeaponsTest, SelectionAndStops) {
    TestObject* o = Make("armed.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    EXPECT_TRUE(ws.SelectWeapon(ws.m_weapons[2]));
    EXPECT_TRUE(ws.FireSelectedAtPoint(Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(W(ws, 2).firedAtPoint, 1);
    // A weapon of a known class that is not mounted on this ship. Choosing it fails and also
    // clears the earlier choice, so a later shot cannot go to slot 2 by mistake.
    RecWeapon stranger(beam.get(), nullptr, {}, true);
    EXPECT_FALSE(ws.SelectWeapon(&stranger));
    EXPECT_EQ(ws.m_selected, nullptr);
    // Just slot 1 is on, so it alone is told to stop, by way of a null target; slot 0 receives no
    // call.
    ws.m_weapons[1]->m_on = true;
    ws.StopAllWeapons();
    EXPECT_EQ(W(ws, 1).fired, 1);
    EXPECT_EQ(W(ws, 1).lastTarget, nullptr);
    EXPECT_EQ(W(ws, 0).fired, 0);
    // Same kind tag and ordnance: the first beam answers for the pulse beam.
    EXPECT_EQ(ws.FindWeaponIndex(*pulse), 0);
    pulse->m_kindTag = MakeKindTag("PULS");
    EXPECT_EQ(ws.FindWeaponIndex(*pulse), 4);
    EXPECT_EQ(ws.FindWeaponByClassId(beam->GetOdfId()), ws.m_weapons[0]);
    // A disabled system refuses both to fire and to report that it could, even with weapons
    // mounted.
    ws.m_disabled = true;
    EXPECT_FALSE(ws.FireSelectedAt(nullptr));
    EXPECT_FALSE(ws.CanAnyWeaponFireAt(nullptr));
}

class WeaponSave : public WeaponsTest {
protected:
    // Every call writes the same path, so a new record replaces the last one. The writer is
    // destroyed on return, before the caller opens the file. EXPECT is used because ASSERT needs a
    // function returning void.
    std::string SaveOf(WeaponSystem& ws, bool binary) {
        const std::string path = (m_tree.Root() / "weapons.sav").string();
        FileWriterDisk w(path);
        w.SetBinary(binary);
        EXPECT_TRUE(ws.Save(w));
        return path;
    }
};

TEST_F(WeaponSave, TheRecordRoundTripsWithThePulseFlagFrom3022) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    ws.m_energyPool = 0.625f;
    ws.m_foreLoaded = 0.5f;
    ws.m_pulseFiring = true;
    // Differs from the 4 a new launcher starts with, so the check below can pass only if the count
    // came from the record. The pool and loaded values are exact binary fractions and lose nothing
    // on the way.
    ws.m_foreLauncher->m_currentOrdnanceCount = 2;
    for (bool binary : {false, true}) {
        const std::string path = SaveOf(ws, binary);
        TestObject* other = Make("tubes.odf", "other");
        WeaponSystem& t = Sys<WeaponSystem>(*other, SYSTEM_WEAPONS);
        FileReader r(path);
        r.SetBinary(binary);
        // The reader has to be told the version before Load, because the fields expected in the
        // record depend on it.
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(t.Load(r));
        // Three and not six: loading replaces the weapons the ship was built with.
        ASSERT_EQ(t.m_weapons.size(), 3u);
        EXPECT_FLOAT_EQ(t.m_energyPool, 0.625f);
        EXPECT_FLOAT_EQ(t.m_foreLoaded, 0.5f);
        EXPECT_TRUE(t.m_pulseFiring);
        EXPECT_EQ(t.m_foreLauncher->m_currentOrdnanceCount, 2);
        // The weapons are built anew with the hardpoint lists of the ship class; the last launcher
        // made is the aft one.
        EXPECT_EQ(torp->hardpoints.back(), std::vector<std::string>({"aft"}));
    }
}

TEST_F(WeaponSave, APoolCountOrTimerNotFiniteOrNegativeRefusesTheRecord) {
    struct Case {
        const char* name;
        // A pointer to member lets each case spoil one field while the others keep the values of a
        // newly built ship. Saving accepts the bad value, so it is the load that has to refuse it.
        float WeaponSystem::*field;
        float value;
    } cases[] = {{"pool NaN", &WeaponSystem::m_energyPool, std::nanf("")},
                 {"pool negative", &WeaponSystem::m_energyPool, -0.5f},
                 {"loaded negative", &WeaponSystem::m_foreLoaded, -1.0f},
                 {"timer infinite", &WeaponSystem::m_torpedoBoostTimer, INFINITY},
                 {"charge NaN", &WeaponSystem::m_beamCharge, std::nanf("")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestObject* o = Make("tubes.odf", "ship");
        WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
        ws.*c.field = c.value;
        const std::string path = SaveOf(ws, true);
        TestObject* other = Make("tubes.odf", "other");
        WeaponSystem& t = Sys<WeaponSystem>(*other, SYSTEM_WEAPONS);
        FileReader r(path);
        r.SetBinary(true);
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log;
        EXPECT_FALSE(t.Load(r));
        EXPECT_NE(log.Finish().find("weapon system record"), std::string::npos);
    }
}

TEST_F(WeaponSave, BadRecordsAreRefused) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    const std::string path = (m_tree.Root() / "bad.sav").string();
    // A weapon count far beyond the bytes left.
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        // The file ends right after the count, so the refusal must come from comparing 100000000
        // with what is left, before weapons are made.
        ASSERT_TRUE(FileWriteInt(w, 100000000, "numWeapons"));
    }
    {
        FileReader r(path);
        r.SetBinary(true);
        r.SetVersion(kSaveCurrentVersion);
        EXPECT_FALSE(ws.Load(r));
        // The ship's own weapons are already gone when the record is refused; a failed load does
        // not restore them.
        EXPECT_TRUE(ws.m_weapons.empty());
    }
    // A weapon class nobody knows.
    {
        FileWriterDisk w(path);
        ASSERT_TRUE(FileWriteInt(w, 1, "numWeapons"));
        // Written as text this time, with an id that no registered class answers to.
        ASSERT_TRUE(OdfId(0).Save(w, "weaponName"));
    }
    {
        FileReader r(path);
        r.SetVersion(kSaveCurrentVersion);
        EXPECT_FALSE(ws.Load(r));
    }
    // More weapons than the class has hardpoint lists: the extra one gets none.
    TestObject* armed = Make("armed.odf", "armed");
    WeaponSystem& big = Sys<WeaponSystem>(*armed, SYSTEM_WEAPONS);
    const std::string saved = SaveOf(big, true);
    // Cleared so that the lists hold just what the next load builds, without the entries from
    // making the ships above.
    torp->hardpoints.clear();
    beam->hardpoints.clear();
    FileReader r(saved);
    r.SetBinary(true);
    r.SetVersion(kSaveCurrentVersion);
    ASSERT_TRUE(ws.Load(r));
    EXPECT_EQ(ws.m_weapons.size(), 5u);
    // The record has five weapons, four beams and a pulse beam, while this ship class lists three.
    // The fourth beam is slot 3, past the end of those lists, and gets an empty one instead of an
    // out-of-range read.
    ASSERT_EQ(beam->hardpoints.size(), 4u);
    EXPECT_TRUE(beam->hardpoints[3].empty());
}

TEST_F(WeaponSave, A3021RecordLoadsWithThePulseFlagOff) {
    TestObject* o = Make("tubes.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    // Set beforehand, so the false at the end shows that loading an old record resets the flag and
    // does not merely leave it alone.
    ws.m_pulseFiring = true;
    const std::string path = SaveOf(ws, true);
    // Cut the pulse flag out: write a 3021 record by hand from the same fields.
    std::string text;
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        int32_t none = 0;
        // A weapon count of zero, so the system's own fields follow directly.
        ASSERT_TRUE(FileWriteInts(w, &none, 4, "numWeapons"));
        // The labels are arbitrary because a binary record is read by position. What must agree
        // with Load is the order and type of the fields.
        const char* floats1[] = {"a", "b", "c", "d", "e", "f", "g"};
        for (const char* k : floats1) ASSERT_TRUE(FileWriteFloat(w, 0.5f, k));
        ASSERT_TRUE(FileWriteBool(w, false, "h"));
        ASSERT_TRUE(FileWriteBool(w, false, "i"));
        ASSERT_TRUE(FileWriteFloat(w, 0.0f, "j"));
        ASSERT_TRUE(FileWriteFloat(w, 0.0f, "k"));
        ASSERT_TRUE(FileWriteBool(w, false, "l"));
        ASSERT_TRUE(FileWriteBool(w, false, "m"));
        ASSERT_TRUE(FileWriteFloat(w, 0.0f, "n"));
        ASSERT_TRUE(FileWriteFloat(w, 0.0f, "o"));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(FileWriteBool(w, false, "p"));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(FileWriteFloat(w, 0.0f, "q"));
        // The part common to all ship systems goes last, after the weapon fields.
        ASSERT_TRUE(ws.ShipSystem::Save(w));
    }
    FileReader r(path);
    r.SetBinary(true);
    // With 3021 the reader must not expect the pulse flag. If it did, the fields behind it would
    // be read from the wrong place.
    r.SetVersion(3021);
    ASSERT_TRUE(ws.Load(r));
    EXPECT_FALSE(ws.m_pulseFiring);
    EXPECT_FLOAT_EQ(ws.m_energyPool, 0.5f);
}

}  // namespace
