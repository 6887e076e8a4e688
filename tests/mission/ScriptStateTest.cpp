// The script-state slots through the table a module is handed: what a
// module's callbacks write with the save-file primitives comes back in
// text and binary, lengths and counts from the file are checked before a
// byte lands, the lockstep draws, the save-point switch and the fleets a
// module holds by id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "mission/AiMission.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "mission/ScriptUtils.h"
#include "object/HotVariables.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/SaveFolder.h"
#include "services/WorldSave.h"
#include "strategy/AIFleet.h"

namespace {

const PalScriptTable& T() { return GetScriptTable(); }

class ScriptStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_scriptstate_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes with `write` and reads back with `read`, in one form.
    void RoundTrip(bool binary, const std::function<void(FileWriter&)>& write,
                   const std::function<void(FileReader&)>& read) {
        const std::string path = m_dir + (binary ? "/s.bin" : "/s.txt");
        {
            // The block ends the writer's life before the reader opens the same path, so what was
            // written has reached the file by then.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            write(w);
        }
        FileReader r(path);
        // The reader has to be told the same form as the writer. The version is set by hand as
        // well, since RoundTrip itself stores none.
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        read(r);
    }
    std::string m_dir;
};

TEST_F(ScriptStateFile, ATimerLoadsWithItsRemainingGameTimeAndAStoppedOneLoadsStopped) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // Names as modules give them, blanks and all: the text form reads
        // its entries back by one-word names.
        PalPtr running = T().NewTimerInt("running");
        PalPtr stopped = T().NewTimerInt("stopped");
        T().timer_int_Start(running, 12.5f);
        // The load goes into other timers than the ones saved, so the 12.5 can come only from the
        // file.
        PalPtr runningBack = T().NewTimerInt("running back");
        PalPtr stoppedBack = T().NewTimerInt("stopped back");
        T().timer_int_Start(stoppedBack, 3.0f);  // the load stops nothing it should not
        T().timer_int_Stop(stoppedBack);
        RoundTrip(
            binary,
            [&](FileWriter& w) {
                // The names go into the write calls, but the read calls take none, so the reads
                // have to follow the order of the writes.
                EXPECT_EQ(T().WriteTimerInt(&w, running, "the running timer"), 1);
                EXPECT_EQ(T().WriteTimerInt(&w, stopped, "stopped [x] = 1"), 1);
            },
            [&](FileReader& r) {
                EXPECT_EQ(T().ReadTimerInt(&r, runningBack), 1);
                EXPECT_EQ(T().ReadTimerInt(&r, stoppedBack), 1);
            });
        EXPECT_EQ(T().hot_int_GetValue(runningBack), 0);
        EXPECT_FLOAT_EQ(T().timer_int_GetRemaining(runningBack), 12.5f);
        // The table hands out hot_type pointers as untyped ones. The cast goes back to hot_type
        // first and from there to timer_int, so that an offset between the two types would be
        // applied.
        EXPECT_FALSE(static_cast<timer_int*>(static_cast<hot_type*>(stoppedBack))->IsRunning());
        // 12.5 s of game time in 0.1 s cycles: it fires in the last one.
        for (int i = 0; i < 124; ++i) TickTimers(0.1f);
        EXPECT_EQ(T().hot_int_GetValue(runningBack), 0) << "fired early";
        // The 125th step brings the timer to about zero; one more covers the rounding that builds
        // up over so many float subtractions.
        TickTimers(0.1f);
        TickTimers(0.1f);
        EXPECT_EQ(T().hot_int_GetValue(runningBack), 1);
        EXPECT_EQ(T().hot_int_GetValue(stoppedBack), 0);
        for (PalPtr p : {running, stopped, runningBack, stoppedBack}) T().DeleteTimerInt(p);
    }
}

TEST_F(ScriptStateFile, AMissingEntryLeavesAVariableAtZeroAndALengthOrCountThatDiffersFillsNothing) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        PalPtr v = T().NewHotInt("v");
        // The 5 gives the 0 below its meaning: a failed read clears the variable instead of
        // leaving the old value in it.
        T().hot_int_Set(v, 5);
        RoundTrip(
            binary, [](FileWriter&) {}, [&](FileReader& r) { EXPECT_EQ(T().ReadHotInt(&r, v), 0); });
        EXPECT_EQ(T().hot_int_GetValue(v), 0);
        T().DeleteHotInt(v);

        const int32_t three[3] = {7, 8, 9};
        const float floats[2] = {1.5f, -2.25f};
        const PalVector3 vectors[1] = {{1.0f, 2.0f, 3.0f}};
        // A nonzero byte counts as true, so the 7 comes back as 1.
        const uint8_t bools[3] = {1, 0, 7};
        RoundTrip(
            binary,
            [&](FileWriter& w) {
                // The third argument is a length in bytes. A negative one is refused, and so is
                // one that does not hold whole elements: 6 bytes are one and a half ints, and 7
                // fall short of two floats.
                EXPECT_EQ(T().WriteInts(&w, (PalPtr)three, -4, "negative"), 0);
                EXPECT_EQ(T().WriteInts(&w, (PalPtr)three, 6, "partial"), 0);
                EXPECT_EQ(T().WriteFloats(&w, (PalPtr)floats, 7, "partial"), 0);
                EXPECT_EQ(T().WriteInts(&w, (PalPtr)three, 12, "three"), 1);
                EXPECT_EQ(T().WriteInts(&w, (PalPtr)three, 12, "three again"), 1);
                EXPECT_EQ(T().WriteFloats(&w, (PalPtr)floats, 8, "floats"), 1);
                EXPECT_EQ(T().WriteVectors(&w, (PalPtr)vectors, 12, "vectors"), 1);
                EXPECT_EQ(T().WriteBools(&w, (PalPtr)bools, 3, "bools"), 1);
            },
            [&](FileReader& r) {
                int32_t two[2] = {-1, -1};
                EXPECT_EQ(T().ReadInts(&r, two, -8), 0) << "a negative length reads nothing";
                // The stored entry has 12 bytes and this array has 8, so copying the entry would
                // run past the end of the array. The lengths have to be compared before the copy.
                EXPECT_EQ(T().ReadInts(&r, two, 8), 0) << "three stored, two asked";
                EXPECT_EQ(two[0], -1);
                EXPECT_EQ(two[1], -1);
            });
        RoundTrip(
            binary,
            [&](FileWriter& w) {
                EXPECT_EQ(T().WriteInts(&w, (PalPtr)three, 12, "three"), 1);
                EXPECT_EQ(T().WriteFloats(&w, (PalPtr)floats, 8, "floats"), 1);
                EXPECT_EQ(T().WriteVectors(&w, (PalPtr)vectors, 12, "vectors"), 1);
                EXPECT_EQ(T().WriteBools(&w, (PalPtr)bools, 3, "bools"), 1);
                EXPECT_EQ(T().WriteFloats(&w, (PalPtr)floats, 8, "two floats"), 1);
            },
            [&](FileReader& r) {
                int32_t ints[3] = {};
                float f[2] = {};
                PalVector3 vec[1] = {};
                // 9 is neither 0 nor 1, so the values checked below must have been put there by
                // the read.
                uint8_t b[3] = {9, 9, 9};
                EXPECT_EQ(T().ReadInts(&r, ints, 12), 1);
                EXPECT_EQ(T().ReadFloats(&r, f, 8), 1);
                EXPECT_EQ(T().ReadVectors(&r, vec, 12), 1);
                EXPECT_EQ(T().ReadBools(&r, b, 3), 1);
                float four[4] = {-1, -1, -1, -1};
                EXPECT_EQ(T().ReadFloats(&r, four, 16), 0) << "two stored, four asked";
                EXPECT_EQ(four[0], -1.0f) << "a short entry fills nothing";
                EXPECT_EQ(ints[2], 9);
                EXPECT_EQ(f[1], -2.25f);
                EXPECT_EQ(vec[0].z, 3.0f);
                EXPECT_EQ(b[0], 1);
                EXPECT_EQ(b[1], 0);
                EXPECT_EQ(b[2], 1);
            });
    }
}

TEST(ScriptState, RandomOfZeroDrawsNothingAndOfOneDrawsOnce) {
    // The test puts a generator of its own in the global's place, so that its state can be
    // compared before and after a call. It is a local, so the old pointer has to be back before
    // the test returns.
    SRandom generator(77, false);
    SRandom* saved = g_syncRandom;
    g_syncRandom = &generator;
    const uint32_t before = generator.GetState();
    EXPECT_EQ(T().Random(0), 0);
    EXPECT_EQ(T().Random(-3), 0);
    EXPECT_EQ(generator.GetState(), before) << "Random(n <= 0) drew";
    // 0 is the one possible result, yet the state still has to move. Machines in lockstep must
    // make the same number of draws, so whether a call draws matters as much as what it returns.
    EXPECT_EQ(T().Random(1), 0);
    EXPECT_NE(generator.GetState(), before) << "Random(1) drew nothing";
    for (int i = 0; i < 50; ++i) {
        const int32_t r = T().Random(6);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 6);
    }
    g_syncRandom = saved;
}

TEST(ScriptState, DisallowSavingRefusesTheSaveUntilAllowSavingOrALoad) {
    InstallMissionHooks();
    // An earlier test may have left saving or warp switched off; the reset makes the first check
    // independent of that.
    ResetScriptUtils();
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
    T().DisallowSaving();
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_INVALID_POINT);
    T().AllowSaving();
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
    T().DisallowSaving();
    ResetScriptUtils();  // what every world load does first
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
    // A load resets warp permission too: the first SetAllowWarp after it
    // answers that warp was allowed.
    T().SetAllowWarp(0);
    ResetScriptUtils();
    // SetAllowWarp returns the setting it replaces: first the 1 from the reset, then the 0 that
    // this call has just set. The second call also leaves warp allowed.
    EXPECT_EQ(T().SetAllowWarp(0), 1);
    EXPECT_EQ(T().SetAllowWarp(1), 0);
}

TEST(ScriptState, AFleetIsHeldByItsIdAndOnceDeletedItsOperationsDoNothing) {
    PalPtr move = T().NewMoveFleet();
    PalPtr attack = T().NewAttackFleet();
    ASSERT_NE(move, nullptr);
    ASSERT_NE(attack, nullptr);
    EXPECT_NE(move, attack);
    // What a module holds is not an address but the fleet's id plus one: id 0 becomes 1, so null
    // stays free to mean no fleet. Taking one off gives the id back.
    AIFleet* fleet = AIFleet::FindByID(int32_t(reinterpret_cast<uintptr_t>(move) - 1));
    ASSERT_NE(fleet, nullptr);
    T().fleet_SetUseWarp(move, 1);
    T().fleet_SetStayInFormationWhileMoving(move, 0);
    T().fleet_SetDestination(move, 100.0f, 0.0f, -50.0f);
    T().fleet_SetTarget(move, 1234);
    T().MoveFleet_SetFormation(move, 3);
    T().MoveFleet_SetFormation(attack, 3);  // not a move fleet: nothing
    EXPECT_TRUE(fleet->tryToWarp);
    EXPECT_FALSE(fleet->stayInFormationWhileMoving);
    EXPECT_EQ(fleet->target, 1234u);
    EXPECT_EQ(fleet->formation, 3);
    AIFleet* other = AIFleet::FindByID(int32_t(reinterpret_cast<uintptr_t>(attack) - 1));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->formation, 3);
    delete fleet;  // as the AI deletes a fleet left without members
    // From here on the fleet pointer dangles and only the handle is used. The id behind it no
    // longer finds a fleet, so the calls do nothing; a handle that was an address would lead them
    // into freed memory.
    T().fleet_SetUseWarp(move, 0);
    T().fleet_AddShip(move, 1);
    EXPECT_EQ(T().fleet_RemoveShip(move, 0), 0);
    T().fleet_RemoveAllShips(move);
    T().fleet_SetDestination(move, 1.0f, 2.0f, 3.0f);
    T().MoveFleet_SetFormation(move, 1);
    // The calls above must not have made a new fleet under the old id either.
    EXPECT_EQ(AIFleet::FindByID(int32_t(reinterpret_cast<uintptr_t>(move) - 1)), nullptr);
    delete other;
    T().fleet_SetTarget(nullptr, 5);
}

TEST(ScriptState, GetCraftNameOfNothingIsAnEmptyText) {
    // A module can use the result as a C string straight away, so an id without a craft gets an
    // empty text and not null.
    const char* name = T().GetCraftName(0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    ASSERT_NE(T().GetCraftName(0x7fffffffu), nullptr);
}

}  // namespace
