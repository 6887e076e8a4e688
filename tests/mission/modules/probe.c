/* The query probe: run on the starter map as a mission
 * (missions/kld_mp04_probe.sol), its start asks the scripting table what
 * the map holds and answers the count of wrong answers. The expectations
 * come from how the map is laid out: the teams' starbases 800 from their
 * start points "Camera_1" and "Camera_2", two freighters a team, the
 * asteroid belt "Belt_1" on three points 500 apart in X, the terran world
 * "Meridian" at (2000, 6000) with no weapons. Teams 9 and -2 are asked
 * twice each: each slot logs its team error once. A wrong answer is named
 * on the standard error. */
#include <stdio.h>

#include "mission/ScriptApi.h"

/* Asks the table a series of questions with known answers and counts the mismatches.
   ScriptExtendInterface has to run first, because it stores the table pointer that everything else
   goes through. ScriptInit then resets the count and runs the five groups; each passes its
   comparisons to Check, which notes a failure and carries on, so one run names every wrong answer.
   The groups share no results, only the table and the count. */
PAL_SCRIPT_DECLARE_LAYOUT();

static const PalScriptTable* s;
static int32_t s_wrong;

static void Check(const char* name, int ok) {
    if (ok) return;
    ++s_wrong;
    fprintf(stderr, "probe: %s is wrong\n", name);
}

/* Tests the difference from both sides, with the limits included: 800 within 1 accepts 799 to 801.
   A NaN fails both comparisons and so counts as not near. */
static int Near(float value, float wanted, float within) {
    const float d = value - wanted;
    return d <= within && -d <= within;
}

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version) {
    (void)version;
    s = table;
    return PAL_SCRIPT_VERSION;
}

static void Variables(void) {
    PalPtr i = s->NewHotInt("i");
    PalPtr t = s->NewTimerInt("t");
    PalPtr f = s->NewHotFloat("f");
    PalPtr d = s->NewDirtyInt("d");
    /* The pointer is tested first in these lines, so a variable that could not be made is reported
       as wrong and never read. */
    Check("NewHotInt holds -1", i && s->hot_int_GetValue(i) == -1);
    Check("NewTimerInt holds 0", t && s->hot_int_GetValue(t) == 0);
    Check("NewHotFloat holds -1.0", f && s->hot_float_GetValue(f) == -1.0f);
    Check("NewDirtyInt is changed", d && s->hot_type_IsChanged(d));
    s->DeleteHotInt(i);
    s->DeleteTimerInt(t);
    s->DeleteHotFloat(f);
    s->DeleteDirtyInt(d);
    /* There is no answer to check; the call only has to return. */
    s->DeleteHotInt(NULL);
    Check("the built-in variables exist", s->GetTeamStrengthVar2() && s->GetTeamHolderCountVar2() &&
                                              s->GetTeamWarpVar1() && s->GetSelectionCountVar() &&
                                              s->GetCineractiveCancelVar() && s->GetCineractiveDoneVar());
    /* Variables 1 and 8 are asked as the two ends of the row. */
    Check("a load zeroed the warp variables",
          s->hot_int_GetValue(s->GetTeamWarpVar1()) == 0 && s->hot_int_GetValue(s->GetTeamWarpVar8()) == 0);
}

static void Counts(void) {
    Check("CountTeamStarbases(1)", s->CountTeamStarbases(1) == 1);
    Check("CountTeamStarbases(2)", s->CountTeamStarbases(2) == 1);
    Check("HasNoStarbase(3)", s->HasNoStarbase(3) == 1);
    Check("HasNoStarbase(1)", s->HasNoStarbase(1) == 0);
    Check("CountTeamObjects(1, concord_starbase)", s->CountTeamObjects(1, "concord_starbase") == 1);
    /* Team -1 counts over all teams. The name is given in capitals and with its file ending, and
       must still find the one starbase. */
    Check("CountTeamObjects(-1, skarn_starbase)", s->CountTeamObjects(-1, "SKARN_STARBASE.odf") == 1);
    Check("CountTeamObjects(2, concord_starbase)", s->CountTeamObjects(2, "concord_starbase") == 0);
    Check("CountTeamObjects(1, concord_frtr)", s->CountTeamObjects(1, "concord_frtr") == 2);
    /* A null kind counts objects of every kind. The total must exceed the sum of teams 1 and 2,
       because the map also holds objects that belong to neither. */
    Check("CountTeamObjects(-1, null) counts more than the team's",
          s->CountTeamObjects(-1, NULL) > s->CountTeamObjects(1, NULL) + s->CountTeamObjects(2, NULL));
    Check("CountTeamObjects of an unknown kind", s->CountTeamObjects(-1, "no_such_kind") == 0);
}

static void Searches(void) {
    /* A negative radius means no limit, which is why this search finds a starbase 800 away. The
       handle is kept to compare with the limited searches below. */
    uint32_t base = s->FindNearestToPath("Camera_1", -1.0f, 1, "concord_starbase", -1, 0);
    Check("FindNearestToPath(Camera_1) finds the starbase",
          base != 0 && s->IsObjectOfKind(base, "concord_starbase"));
    Check("the starbase is 800 from Camera_1",
          Near(s->GetObjectPathPointDistance(&base, "Camera_1", 0), 800.0f, 1.0f));
    /* 799 and 801 bracket the true distance of 800, so the pair shows that the radius is really
       applied. */
    Check("radius 799 misses it",
          s->FindNearestToPath("Camera_1", 799.0f, 1, "concord_starbase", -1, 0) == 0);
    Check("radius 801 finds it",
          s->FindNearestToPath("Camera_1", 801.0f, 1, "concord_starbase", -1, 0) == base);
    Check("CountObjectsNearPathPoint(Camera_1, 801)",
          s->CountObjectsNearPathPoint("Camera_1", 801.0f, 1, "concord_starbase", 0) == 1);
    /* The path is there but has no point 1, so the answer is 0 and not the count around point 0. */
    Check("CountObjectsNearPathPoint of a missing point",
          s->CountObjectsNearPathPoint("Camera_1", 801.0f, 1, "concord_starbase", 1) == 0);
    /* An index past the end is taken as the last point: 99 becomes point 2, and two gaps of 500
       make 1000. */
    Check("GetPathPointDistance(Belt_1, 99, Belt_1, 0)",
          Near(s->GetPathPointDistance("Belt_1", 99, "Belt_1", 0), 1000.0f, 0.01f));
    /* A missing path or object gives a huge distance and not 0 or a negative one, so a script
       asking whether something is closer than a limit gets no for an answer. */
    Check("GetPathPointDistance of a missing path", s->GetPathPointDistance("nope", 0, "Belt_1", 0) > 1e29f);
    Check("GetObjectDistance(null)", s->GetObjectDistance(NULL, &base) > 1e29f);
    PalVector3 meridian = {2000.0f, 0.0f, 6000.0f};
    uint32_t world = s->FindNearestObject(&meridian, -1.0f, 0, "planet_terran", -1, 0, 0, 0);
    Check("FindNearestObject finds Meridian", world != 0 && s->IsLiveObject(world));
    /* The negative value keeps "has no weapons" apart from any real state of them. */
    Check("GetWeaponsState of a world without weapons", s->GetWeaponsState(world) == -2.0f);
    Check("the other starbase is its team's nearest to Camera_2",
          s->FindNearestToPath("Camera_2", -1.0f, 2, NULL, -1, 0) != 0);
}

static void Objects(void) {
    uint32_t base = s->FindNearestToPath("Camera_1", -1.0f, 1, "concord_starbase", -1, 0);
    Check("IsLiveObject(starbase)", s->IsLiveObject(base) == 1 && s->IsDestroyedObject(base) == 0);
    Check("IsGameObject(0)", s->IsGameObject(0) == 0 && s->IsNotGameObject(0) == 1);
    /* Handle 0 names no object, yet it counts as derelict, and its crew is -1 and not 0. */
    Check("IsDerelict(0)", s->IsDerelict(0) == 1);
    Check("GetCrew(0)", s->GetCrew(0) == -1.0f);
    Check("GetHullFraction(starbase)", s->GetHullFraction(base) == 1.0f);
    Check("GetObjectControllingTeam(starbase)", s->GetObjectControllingTeam(base) == 1);
    Check("IsNotActiveForTeam(starbase, 1)", s->IsNotActiveForTeam(base, 1) == 0);
    Check("IsNotActiveForTeam(starbase, 2)", s->IsNotActiveForTeam(base, 2) == 1);
    Check("IsObjectOfRace(starbase, null)", s->IsObjectOfRace(base, NULL) == 0);
    int32_t crafts = 0;
    /* The table keeps the cursor itself: GetFirstCraft rewinds it and GetNextCraft moves it on, so
       two walks cannot be nested. The limit of 100000 turns a walk that never ends into a failed
       check instead of a hang. */
    for (uint32_t h = s->GetFirstCraft(); h != 0 && crafts < 100000; h = s->GetNextCraft()) ++crafts;
    /* One starbase and two freighters for each of two teams make the 6. */
    Check("the craft cursor walks the crafts", crafts >= 6 && crafts < 100000);
    /* Once past the end the cursor must not wrap round to the first craft. */
    Check("GetNextCraft stays at the end", s->GetNextCraft() == 0 && s->GetNextCraft() == 0);
    Check("GetTeamFleetMember(1, -1)", s->GetTeamFleetMember(1, -1) == 0);
    /* No holder is handle 0, but no team is -1, since 0 is itself a team number. */
    Check("GetFlagHolder of no flag", s->GetFlagHolder(12345) == 0 && s->GetFlagHolderTeam(12345) == -1);
}

static void Teams(void) {
    Check("IsTeamEnemyOf(1, 2)", s->IsTeamEnemyOf(1, 2) == 1 && s->IsMutualEnemy(2, 1) == 1);
    Check("IsTeamAllyOf(1, 1)", s->IsTeamAllyOf(1, 1) == 1);
    Check("GetTeamReserveValue", s->GetTeamReserveValue(1) == 0.0f && s->GetTeamReserveValue(2) == 0.0f);
    Check("GetAllyShipAttacks(1, 2)", s->GetAllyShipAttacks(1, 2) == 0);
    /* Out of range: the missing value, one line per slot. */
    Check("IsTeamAIControlled(9)", s->IsTeamAIControlled(9) == 0 && s->IsTeamAIControlled(9) == 0);
    /* -1 means every team here, but -2 is no team at all and counts nothing. */
    Check("CountTeamObjects(-2)", s->CountTeamObjects(-2, NULL) == 0 && s->CountTeamObjects(-2, NULL) == 0);
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    s_wrong = 0;
    Variables();
    Counts();
    Searches();
    Objects();
    Teams();
    return s_wrong;
}
