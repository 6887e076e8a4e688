// The special ordnance kinds as the files select them: every "classLabel"
// of a special kind makes that kind's record, of its record family, with
// its kind tag, and shots of its object family. The singularity and the
// flux wave share one tag, and a craft's weapons looked up by that tag find
// either alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SpecialWeaponsWorld.h"
#include "object/Craft.h"
#include "rules/GameEvent.h"
#include "weapons/Beam.h"
#include "weapons/EffectBeams.h"
#include "weapons/HoldingBeam.h"
#include "weapons/Mine.h"
#include "weapons/MiningBeam.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Projectile.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/TrackingBeams.h"
#include "weapons/TractorBeam.h"
#include "weapons/Weapon.h"

namespace {

// Drives one table through the record reader and checks what comes out. The world writes an odf
// holding just a classLabel for each row of kKinds; the first test reads it back as a record,
// compares class, label and tag, and makes a shot from it. Family is the common scale on which
// record and shot are both placed. The other two tests use ships and weapons written by the same
// WeaponFiles: one looks up a special by its tag, the other follows a game event from the beam's
// record to a credited hit.
enum Family { ORDNANCE, BEAM, BEAM_TOGGLE, BULLET, MISSILE, MINE };

// The one family of a record (families do not derive from one another).
Family RecordFamily(const OrdnanceClass& c) {
    if (dynamic_cast<const BeamClass*>(&c)) return BEAM;
    if (dynamic_cast<const BeamToggleClass*>(&c)) return BEAM_TOGGLE;
    if (dynamic_cast<const BulletClass*>(&c)) return BULLET;
    if (dynamic_cast<const MissileClass*>(&c)) return MISSILE;
    if (dynamic_cast<const MineClass*>(&c)) return MINE;
    // What none of the casts above matches ends here, so ORDNANCE also stands for a family this
    // enum does not list.
    return ORDNANCE;
}
// Asked separately from the record's family because the two can differ: the conrepairteam row
// expects a BEAM record whose shots are plain ORDNANCE.
Family ObjectFamily(const Ordnance& o) {
    if (dynamic_cast<const Beam*>(&o)) return BEAM;
    if (dynamic_cast<const BeamToggle*>(&o)) return BEAM_TOGGLE;
    if (dynamic_cast<const Bullet*>(&o)) return BULLET;
    if (dynamic_cast<const Missile*>(&o)) return MISSILE;
    if (dynamic_cast<const Mine*>(&o)) return MINE;
    return ORDNANCE;
}

// One instance per record class, so that its address fits the plain function pointer in Kind. A
// class derived from K passes as well, and a null record gives false.
template <class K>
bool Is(const OrdnanceClass* c) {
    return dynamic_cast<const K*>(c) != nullptr;
}

struct Kind {
    // Compared with GetClassLabel by case, so it is spelled as the record spells it ("PDLBeam",
    // "minebm"). It also becomes part of the row's file name.
    const char* label;
    uint32_t tag;
    // The rows fill these by position and both have the same type, so a swapped pair would still
    // compile; record comes first, then object.
    Family record, object;
    bool (*isKind)(const OrdnanceClass*);
};

// A new row needs nothing more than its label, tag, families and check, since its file is written
// from the label; the expected row count in the first test has to be raised with it.
const Kind kKinds[] = {
    {"blackholecreator", MakeKindTag("BHCR"), ORDNANCE, ORDNANCE, &Is<BlackHoleCreatorClass>},
    {"fluxwave", MakeKindTag("BHCR"), ORDNANCE, ORDNANCE, &Is<FluxWaveClass>},
    {"repulsionwave", MakeKindTag("REPW"), ORDNANCE, ORDNANCE, &Is<RepulsionWaveClass>},
    {"trans_rift", MakeKindTag("TRRT"), BEAM, BEAM, &Is<TransientRiftClass>},
    {"holding_bm", MakeKindTag("HLBM"), BEAM_TOGGLE, BEAM_TOGGLE, &Is<HoldingBeamClass>},
    {"tractor_bm", MakeKindTag("TRBM"), BEAM_TOGGLE, BEAM_TOGGLE, &Is<TractorBeamClass>},
    {"esconverter", MakeKindTag("ESCO"), BEAM_TOGGLE, BEAM_TOGGLE, &Is<EnergyShieldConverterClass>},
    {"minebm", MakeKindTag("MIBM"), BEAM, BEAM, &Is<MiningBeamClass>},
    {"skarnbore", MakeKindTag("SKBO"), BEAM, BEAM, &Is<SkarnBoreClass>},
    {"HoloGenerator", MakeKindTag("HOGN"), BEAM, BEAM, &Is<HoloGeneratorClass>},
    {"CvoyantLink", MakeKindTag("CLLK"), BEAM, BEAM, &Is<ClairvoyantLinkClass>},
    {"PDLBeam", MakeKindTag("PDLB"), ORDNANCE, ORDNANCE, &Is<PointDefenseLaserBeamClass>},
    {"clairvoyance", MakeKindTag("CLAR"), BEAM, BEAM, &Is<ClairvoyanceClass>},
    {"holoemitter", MakeKindTag("HOEM"), BEAM, BEAM, &Is<HoloEmitterClass>},
    {"insanity", MakeKindTag("PSIN"), BEAM, BEAM, &Is<PsionicInsanityClass>},
    {"PsychonicBlast", MakeKindTag("PSBL"), BEAM, BEAM, &Is<PsychonicBlastClass>},
    {"deathchant", MakeKindTag("DECH"), ORDNANCE, ORDNANCE, &Is<DeathChantClass>},
    {"plasmaoverdrive", MakeKindTag("PLOD"), BEAM, BEAM, &Is<PlasmaOverdriveClass>},
    {"containbreach", MakeKindTag("CBRE"), BEAM, BEAM, &Is<ContainmentBreachClass>},
    {"ConShieldEmitter", MakeKindTag("CSEM"), BEAM, BEAM, &Is<ConShieldEmitterClass>},
    {"SkarnEnergyEmitter", MakeKindTag("SEEM"), BEAM, BEAM, &Is<SkarnEnergyEmitterClass>},
    {"conrepairteam", MakeKindTag("CNRT"), BEAM, ORDNANCE, &Is<ConRepairTeamClass>},
    {"warpcoreoverload", MakeKindTag("WCOL"), BEAM, BEAM, &Is<WarpCoreOverloadClass>},
    {"remodulation", MakeKindTag("REMD"), BEAM, BEAM, &Is<ShieldRemodulationClass>},
    {"chainpulsar", MakeKindTag("CRPL"), MISSILE, MISSILE, &Is<ChainPulsarClass>},
    {"plasmacannon", MakeKindTag("PLSM"), MISSILE, MISSILE, &Is<PlasmaCannonClass>},
    {"override", MakeKindTag("COOV"), MISSILE, MISSILE, &Is<ComputerOverrideClass>},
    {"VarrakCommandoTeam", MakeKindTag("VKBP"), MISSILE, MISSILE, &Is<VarrakCommandoTeamClass>},
    {"shieldremovingtorpedo", MakeKindTag("SRMT"), MISSILE, MISSILE, &Is<ShieldRemovingTorpedoClass>},
    {"artillery", MakeKindTag("ARTI"), BULLET, BULLET, &Is<ArtilleryClass>},
    {"ionstorm_tp", MakeKindTag("ISTP"), BULLET, BULLET, &Is<IonStormTorpedoClass>},
    {"probetorpedo", MakeKindTag("PROB"), BULLET, BULLET, &Is<ProbeTorpedoClass>},
    {"farvaultdrive", MakeKindTag("FVDR"), BULLET, BULLET, &Is<FarvaultDriveClass>},
    {"targetov", MakeKindTag("TARG"), BULLET, BULLET, &Is<TargetOverrideClass>},
    {"nanitesordnance", MakeKindTag("NANI"), BULLET, BULLET, &Is<NanitesClass>},
    {"antimine", MakeKindTag("AMIN"), MINE, MINE, &Is<AntiMatterMineClass>},
    {"gravmine", MakeKindTag("GMIN"), MINE, MINE, &Is<GravityMineClass>},
};

struct SpecialKinds : SpecialWeaponsWorld {
    // Used for writing the file and for asking for its record, which keeps the two names the same:
    // "minebm" gives "kind_minebm.odf".
    static std::string KindFile(const char* label) { return std::string("kind_") + label + ".odf"; }
    // Returns pairs of path and text. The files of the table hold a classLabel and nothing else,
    // so the records made from them show what the label alone decides.
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        Files files;
        for (const Kind& k : kKinds)
            files.emplace_back("odf/special_weapons/" + KindFile(k.label),
                               std::string("classLabel = \"") + k.label + "\"\n");
        // Both weapons come with the shots they fire, because the tag test asks the weapon classes
        // for the tag of their ordnance.
        AddStarterFiles(files,
                        {"skarn_singularity", "skarn_singularity_core", "concord_flux", "concord_flux_wave"});
        // Ends with a line break, so that each ship below can append its own keys.
        const char* ship =
            "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nhasHull = 1\nhullLevel = 1000\n";
        files.emplace_back("odf/ships/flux_only.odf", std::string(ship) + "weapon1 = \"concord_flux\"\n");
        // The flux wave stands before the singularity on purpose of the lookup: the tag test
        // expects the first match in this order.
        files.emplace_back(
            "odf/ships/both_spheres.odf",
            std::string(ship) + "weapon1 = \"concord_flux\"\nweapon2 = \"skarn_singularity\"\n");
        // A holding beam whose shot names a game event for what it hits.
        std::string weapon = WeaponsSourceFile("odf/special_weapons/concord_holding.odf");
        const std::string beamName = "\"concord_holding_beam\"";
        // If the starter weapon no longer named this beam, find would return npos and replace
        // would throw std::out_of_range, so the copy cannot quietly keep firing the old beam.
        weapon.replace(weapon.find(beamName), beamName.size(), "\"info_holding_beam\"");
        files.emplace_back("odf/special_weapons/info_holding.odf", weapon);
        files.emplace_back(
            "odf/special_weapons/info_holding_beam.odf",
            WeaponsSourceFile("odf/special_weapons/concord_holding_beam.odf") + "shotInfo = \"struck\"\n");
        // Both ships of the event test, the holder and the held one, are built from this file.
        files.emplace_back("odf/ships/holder.odf", std::string(ship) +
                                                       "maximumCrew = 60\nhasEngines = 1\n"
                                                       "weapon1 = \"info_holding\"\n");
        return files;
    }
    // A fatal failure in the world's own set-up returns here, before teams and map are opened over
    // a half-built world.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        OpenTeamsAndMap(false);
    }
};

TEST_F(SpecialKinds, EveryLabelMakesItsKindOfItsFamiliesWithItsTag) {
    // Guards against a row lost or added unnoticed: the number must be changed together with the
    // table.
    ASSERT_EQ(std::size(kKinds), 37u);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.label);
        OrdnanceClass* c = OrdnanceRecord(KindFile(k.label).c_str());
        // A missing record ends the whole test, not just this row, while the EXPECT checks below
        // go on to the next label. The trace names the row in either case.
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(k.isKind(c)) << "the label selects another kind";
        EXPECT_STREQ(c->GetClassLabel(), k.label);
        EXPECT_EQ(c->m_kindTag, k.tag);
        EXPECT_EQ(RecordFamily(*c), k.record);
        // The shot is owned here and deleted at the end of each pass, so none is left over when
        // the next record is tried.
        std::unique_ptr<Ordnance> shot(c->NewOrdnance(false));
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(ObjectFamily(*shot), k.object);
    }
}

// Anything that compares tags takes the two spheres alike: the craft's
// special of the singularity's tag is its flux wave when that is all it
// has, and the first of the two when it has both.
TEST_F(SpecialKinds, TheSingularityAndTheFluxWaveAnswerToOneTag) {
    const uint32_t tag = MakeKindTag("BHCR");
    const WeaponClass* flux = WeaponRecord("concord_flux.odf");
    ASSERT_NE(flux, nullptr);
    EXPECT_EQ(flux->GetOrdnanceKindTag(), tag);
    const WeaponClass* singularity = WeaponRecord("skarn_singularity.odf");
    ASSERT_NE(singularity, nullptr);
    EXPECT_EQ(singularity->GetOrdnanceKindTag(), tag);

    Craft* alone = Ship(1, Vector3(0, 0, 0), "flux_only.odf");
    ASSERT_NE(alone, nullptr);
    const Weapon* found = alone->FindSpecialByKey(tag);
    ASSERT_NE(found, nullptr) << "the flux wave is not found by the shared tag";
    // Compares the record itself, not its name: the ship's weapon must point at the same class
    // object that WeaponRecord returned.
    EXPECT_EQ(found->GetClass(), flux);
    Craft* both = Ship(1, Vector3(500, 0, 0), "both_spheres.odf");
    ASSERT_NE(both, nullptr);
    found = both->FindSpecialByKey(tag);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetClass(), flux) << "the first of the two in the craft's list";
}

// The shot's "shotInfo" names its game event when the record is read; each
// hit the shot credits triggers it for the struck craft.
TEST_F(SpecialKinds, AShotsInfoEventIsTriggeredForTheCraftItHolds) {
    const std::string events = "volley {\n}\nstruck {\nGlobal\n}\n";
    // Loaded before the ships and the beam's record, because "struck" is turned into an index when
    // the record is read. The index follows the order of the text: volley is 0, struck is 1.
    LoadGameEventsFromText(events.data(), events.size());
    Craft* own = Ship(1, Vector3(0, 0, 0), "holder.odf");
    Craft* target = Ship(2, Vector3(0, 0, 200), "holder.odf");
    ASSERT_TRUE(own && target);
    const OrdnanceClass* record = OrdnanceRecord("info_holding_beam.odf");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_shotInfoEvent, 1) << "the second event of the table";
    GameEvent* event = GetGameEvent(1);
    ASSERT_NE(event, nullptr);
    // The starting state is checked first; without it the later check could pass on an event fired
    // before the beam's step.
    EXPECT_EQ(event->lastFired, GameEvent::kNeverFired);
    auto* beam = Shoot<HoldingBeam>(WeaponOf(*own, 0), target);
    ASSERT_NE(beam, nullptr);
    // One step of 0.1 is enough for the beam to take hold and credit its first hit.
    beam->Simulate(0.1f);
    EXPECT_FALSE(beam->IsDead());
    EXPECT_NE(event->lastFired, GameEvent::kNeverFired) << "the hold's credited hit raised no event";
    EXPECT_EQ(GetGameEvent(0)->lastFired, GameEvent::kNeverFired) << "only the shot's own event";
    // The beam goes while the event table still stands. The pointers taken from the table are not
    // used after FreeGameEvents.
    beam->Remove();
    FreeGameEvents();
}

}  // namespace
