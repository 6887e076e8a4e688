/*
 * Checks how player commands are named, ranked, chosen and stored. Name lookups and the priority
 * table come first, then the vote that turns a selection's default words into one command, run
 * against a fake world of handles. The remaining tests follow the AiCmdInfo record through
 * construction, copy, move and clear, where path ownership is tracked by comparing the live AiPath
 * count before and after. The save tests write a record, load it back and apply fix-ups, once per
 * file form, because path pointers are only valid after that last step.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "services/WeaponLists.h"
#include "rules/RtsConfig.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "net/AiCmdInfo.h"
#include "tactical/CommandVote.h"
#include "net/AiPath.h"
#include "tactical/TacticalFixture.h"
#include "services/WorldSave.h"

namespace {

// A miss answers CMD_COUNT, while "NONE" is a real entry and answers CMD_NONE. Both a longer word
// ("ATTACKS") and a bare prefix ("GO_") must miss, so the whole string has to match.
TEST(CommandNames, LookupsIgnoreCaseButNotLength) {
    const struct {
        const char* text;
        int32_t kind;
    } kCases[] = {
        {"attack", CMD_ATTACK},
        {"ATTACKS", CMD_COUNT},
        {"", CMD_COUNT},
        {"NONE", CMD_NONE},
        {"orbit", CMD_ORBIT},
        {"cmd_speed_modify", CMD_SPEED_MODIFY},
        {"Go_Warp_Single", CMD_GO_WARP_SINGLE},
        {"GO_", CMD_COUNT},
        {nullptr, CMD_COUNT},
    };
    for (const auto& c : kCases) EXPECT_EQ(CommandKindFromName(c.text), c.kind) << (c.text ? c.text : "null");
    // Going from kind to name and back also catches two kinds sharing one name, since a lookup can
    // return only one of them.
    for (int32_t k = 0; k < CMD_COUNT; ++k) EXPECT_EQ(CommandKindFromName(CommandKindName(k)), k);

    EXPECT_EQ(InteractionKindFromName("board"), INTERACTION_BOARD);
    EXPECT_EQ(InteractionKindFromName("Hailx"), INTERACTION_COUNT);
    EXPECT_EQ(InteractionKindFromName("EXTRA3"), INTERACTION_EXTRA3);
    EXPECT_EQ(InteractionKindFromName(""), INTERACTION_COUNT);
}

TEST(CommandPriority, TableAndFallback) {
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_NONE), 0.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_GO_WARP_SINGLE), 1.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_FOLLOW), 2.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_TRANSPORT_SPECIAL), 3.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_DOCK), 4.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_TRANSPORT_ATTACK), 7.0f);
    EXPECT_FLOAT_EQ(GetCommandPriority(CMD_SPECIAL_ATTACK), 8.0f);
    // The 2.5 fallback serves both kinds inside the table, such as CMD_STOP, and numbers outside
    // it, including -1, which must not be used as an index.
    for (int32_t k : {int32_t(CMD_STOP), int32_t(CMD_ORBIT), 53, 999, -1})
        EXPECT_FLOAT_EQ(GetCommandPriority(k), 2.5f);
}

// Priority beats vote count: one ATTACK wins over five GO, and nine NONE lose to a single GO. The
// two STOP and PATROL rows show that these kinds rank equal: STOP wins 3 votes to 2 but loses the
// 2 to 2 tie.
TEST(ChooseBestCommand, PriorityThenCountThenLaterKind) {
    const struct {
        int32_t a, aVotes, b, bVotes, expected;
    } kCases[] = {
        {CMD_ATTACK, 1, CMD_GO, 5, CMD_ATTACK},   {CMD_QUEUE, 1, CMD_STOP, 3, CMD_STOP},  // 2.5 counts as 2
        {CMD_STOP, 2, CMD_PATROL, 2, CMD_PATROL},  // equal: the later kind
        {CMD_PATROL, 2, CMD_STOP, 3, CMD_STOP},   {CMD_NONE, 9, CMD_GO, 1, CMD_GO},
    };
    for (const auto& c : kCases) {
        // The array is indexed by kind and must be zeroed for each case, or votes from the
        // previous row would carry over.
        int32_t counts[CMD_COUNT] = {};
        counts[c.a] = c.aVotes;
        counts[c.b] = c.bVotes;
        EXPECT_EQ(ChooseBestCommand(counts), c.expected) << c.a << " vs " << c.b;
    }
    // With no votes the answer is CMD_COUNT rather than CMD_NONE, because CMD_NONE is a kind that
    // can itself receive votes.
    const int32_t none[CMD_COUNT] = {};
    EXPECT_EQ(ChooseBestCommand(none), CMD_COUNT);
}

// The popup setting is a global, so the fixture saves it before each test and puts it back
// afterwards; otherwise a test that changes it would affect later ones.
class SelectionVote : public ::testing::Test {
protected:
    void SetUp() override { m_savedPopup = cfgRIGHT_CLICK_POPUP; }
    void TearDown() override { cfgRIGHT_CLICK_POPUP = m_savedPopup; }
    int32_t Vote(GameObject* target, const Vector3* point, bool* plain = nullptr) {
        return GetDefaultCommandForSelection(target, point, plain);
    }
    // Objects are keyed by handle: Add(2, 1, CMD_ATTACK) makes handle 2 on team 1 with ATTACK as
    // its default word. Adding an object does not select it; each test fills the selection itself.
    FakeWorld world;
    const Vector3 point{1, 2, 3};
    int32_t m_savedPopup = 1;
};

TEST_F(SelectionVote, RefusedVotesCountOnlyWhenNoUnitCanAct) {
    world.Add(1, 1, CMD_GO);
    world.Add(2, 1, CMD_ATTACK | kCommandRefused);
    world.selection = {1, 2};
    // ATTACK outranks GO, so GO can win here only because the refused vote is left out.
    EXPECT_EQ(Vote(nullptr, &point), CMD_GO);

    world.objects[1].defaultWord = CMD_SPECIAL_ATTACK | kCommandRefused;
    world.objects[2].defaultWord = CMD_SPECIAL_ATTACK | kCommandRefused;
    // Once every unit refuses, the refused votes are counted and the winner keeps its refused
    // flag. The literal also pins the numeric value of the combined word.
    EXPECT_EQ(Vote(nullptr, &point), 0x400B);

    // A word without a kind of the table casts no vote.
    world.objects[1].defaultWord = 0x0ABC;
    // CMD_COUNT is the first number past the table. A vote array of CMD_COUNT entries has no slot
    // for it or for 0x0ABC (2748), so both must be dropped before counting.
    world.objects[2].defaultWord = CMD_COUNT;
    EXPECT_EQ(Vote(nullptr, &point), CMD_NONE);
}

// A lone unit's word comes back whole, refused flag included.
TEST_F(SelectionVote, OneUnitAnswersWithItsOwnWord) {
    world.Add(1, 1, CMD_DOCK | kCommandRefused);
    world.selection = {1};
    bool plain = false;
    EXPECT_EQ(Vote(nullptr, &point, &plain), CMD_DOCK | kCommandRefused);
    EXPECT_TRUE(plain);
}

TEST_F(SelectionVote, RightClickOnOwnSelectedShipPopsUpOnlyInThePlainState) {
    cfgRIGHT_CLICK_POPUP = 1;
    world.Add(1, 1, CMD_GO);
    world.Add(2, 1, CMD_ATTACK).selected = true;
    world.selection = {1, 2};
    // The popup replaces the vote: the same selection and target give ATTACK at the end of this
    // test, where only the setting differs.
    EXPECT_EQ(Vote(world.Ptr(2), nullptr), CMD_POPUP);

    // A mode that carries a command is not the plain state, so the units vote as usual and the
    // flag is written false.
    world.mode = ModeInfo{1, CMD_ATTACK};
    bool plain = true;
    EXPECT_EQ(Vote(world.Ptr(2), nullptr, &plain), CMD_ATTACK);
    EXPECT_FALSE(plain);

    world.mode = ModeInfo();
    cfgRIGHT_CLICK_POPUP = 0;
    EXPECT_EQ(Vote(world.Ptr(2), nullptr), CMD_ATTACK);
}

TEST_F(SelectionVote, FirstLiveUnitDecidesTheTeam) {
    world.Add(1, 2, CMD_GO);
    world.Add(2, 1, CMD_GO);
    world.selection = {1, 2};
    // Unit 1 is first and on team 2, so the answer is CMD_NONE even though unit 2 could go.
    EXPECT_EQ(Vote(nullptr, &point), CMD_NONE);

    // Dead, stale and non-object entries are passed over.
    world.objects[1].dead = true;
    world.Add(3, 2, CMD_GO).gameObject = false;
    // Handle 99 was never added, 3 is not a game object and 1 is dead, so unit 2 on team 1 is the
    // first that counts.
    world.selection = {99, 3, 1, 2};
    EXPECT_EQ(Vote(nullptr, &point), CMD_GO);

    world.selection = {99, 1};
    EXPECT_EQ(Vote(nullptr, &point), CMD_NONE);
}

TEST_F(SelectionVote, NoTargetNoPointAnswersTheModesCommandAsRefused) {
    bool plain = true;
    EXPECT_EQ(Vote(nullptr, nullptr, &plain), CMD_NONE);
    EXPECT_TRUE(plain);  // untouched
    // With neither target nor point, the first ModeInfo member decides: 0 gives the mode's command
    // with the refused flag, while 2 gives CMD_NONE for the same command.
    world.mode = ModeInfo{0, CMD_GO};
    EXPECT_EQ(Vote(nullptr, nullptr, &plain), CMD_GO | kCommandRefused);
    EXPECT_FALSE(plain);
    world.mode = ModeInfo{2, CMD_GO};
    EXPECT_EQ(Vote(nullptr, nullptr), CMD_NONE);
}

// The plain lookup still returns dead objects; only the live variants filter them out. Unknown
// handles, wrong kinds and a null cast all answer null, so callers must test the result.
TEST(HandleHelpers, DeadAndKindRules) {
    FakeWorld world;
    world.Add(1, 1, 0);
    world.Add(2, 1, 0).dead = true;
    world.Add(3, 1, 0).craft = false;
    world.Add(4, 1, 0).gameObject = false;
    EXPECT_EQ(HandleToGameObject(2), world.Ptr(2));
    EXPECT_EQ(HandleToLiveGameObject(2), nullptr);
    EXPECT_EQ(HandleToLiveGameObject(1), world.Ptr(1));
    EXPECT_EQ(HandleToGameObject(4), nullptr);
    EXPECT_EQ(HandleToLiveCraft(3), nullptr);
    EXPECT_EQ(HandleToLiveCraft(2), nullptr);
    EXPECT_EQ(HandleToLiveCraft(1), world.Ptr(1));
    EXPECT_EQ(HandleToGameObject(77), nullptr);
    EXPECT_EQ(CastToCraft(nullptr), nullptr);
    EXPECT_EQ(CastToCraft(world.Ptr(3)), nullptr);
}

TEST(AiCmdInfoRecord, ConstructorsSetTheirFields) {
    FakeWorld world;
    world.Add(42, 1, 0);
    const AiCmdInfo reset;
    EXPECT_EQ(reset.what, CMD_NONE);
    EXPECT_FALSE(reset.HasPoint());
    EXPECT_TRUE(reset.turnOn);

    // The record keeps the target as its handle, 42, rather than as a pointer.
    const AiCmdInfo target(CMD_ATTACK, world.Ptr(42), 7, true);
    EXPECT_EQ(target.ArgType, ARG_TARGET);
    EXPECT_EQ(target.who, 42u);
    EXPECT_EQ(target.param, 7);
    EXPECT_TRUE(target.voiceOvers);

    const AiCmdInfo pointCmd(CMD_GO, Vector3(1, 2, 3), 0, false);
    EXPECT_EQ(pointCmd.ArgType, ARG_POINT);
    EXPECT_TRUE(pointCmd.HasPoint());

    // With this overload the last argument sets turnOn, which a reset record holds as true.
    const AiCmdInfo toggle(CMD_SILENT_MODE, 3, false);
    EXPECT_EQ(toggle.ArgType, ARG_NONE);
    EXPECT_FALSE(toggle.turnOn);

    const std::vector<int32_t> mates{5, 6};
    const Vector3 p(4, 5, 6);
    const AiCmdInfo full(CMD_WEAPON_QUEUE, nullptr, &p, nullptr, false, &mates, true);
    EXPECT_EQ(full.ArgType, ARG_POINT);
    ASSERT_NE(full.GetMates(), nullptr);
    // The mates list is copied, so the caller's vector may change or go away without affecting the
    // record.
    EXPECT_NE(full.GetMates(), &mates);
    EXPECT_EQ(*full.GetMates(), mates);
    const AiCmdInfo none(CMD_WEAPON_QUEUE, nullptr, nullptr, nullptr, true, nullptr, false);
    EXPECT_EQ(none.ArgType, ARG_NONE);
    EXPECT_EQ(none.GetMates(), nullptr);
}

TEST(AiCmdInfoRecord, CopiesOwnTheirUnnamedPathAndShareNamedOnes) {
    // Counts are compared with this starting value, so paths that already exist do not disturb the
    // test.
    const int32_t before = AiPath::Count();
    {
        // The record takes ownership of an unnamed path, which is why the test never deletes it.
        AiPath* unnamed = new AiPath(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
        const std::vector<int32_t> mates{1, 2, 3};
        AiCmdInfo a(CMD_GO, unnamed, true, true);
        a.SetMates(&mates);
        // The copy gets its own path and mates. Sharing the unnamed path would have both records
        // free it.
        AiCmdInfo b(a);
        ASSERT_NE(b.wherePtr, nullptr);
        EXPECT_NE(b.wherePtr, a.wherePtr);
        ASSERT_EQ(b.wherePtr->GetPointCount(), 2);
        EXPECT_FLOAT_EQ(b.wherePtr->GetPoint(1).x, 10.0f);
        EXPECT_NE(b.GetMates(), a.GetMates());
        EXPECT_EQ(AiPath::Count(), before + 2);

        AiCmdInfo moved(std::move(b));
        // The source must let go of its pointers, or two records would own one path. The count
        // stays the same because nothing was duplicated.
        EXPECT_EQ(b.wherePtr, nullptr);
        EXPECT_EQ(b.GetMates(), nullptr);
        EXPECT_EQ(AiPath::Count(), before + 2);

        AiPath named("route");
        AiCmdInfo c(CMD_PATROL, &named, false, false);
        moved = c;  // the old unnamed path goes, the named one is shared
        EXPECT_EQ(moved.wherePtr, &named);
        // The two paths left are a's unnamed one and the named route. The one that moved held was
        // freed by the assignment.
        EXPECT_EQ(AiPath::Count(), before + 2);
        // Clearing a record drops its pointer to a named path without deleting it; here the path
        // is a local variable, so a delete would be an error.
        c.Clear();
        EXPECT_EQ(AiPath::Find("route"), &named);
        // This has to happen inside the block: named is declared after moved and is destroyed
        // first, which would leave moved pointing at a dead path.
        moved.Clear();
    }
    EXPECT_EQ(AiPath::Count(), before);
}

// ---- saving ----

// An object-definition id as the save files hold it: its name.
bool WriteIdName(FileWriter& w, const char* name, const char* key) {
    // The stored length includes the terminating zero, so "nosuchship" is written as 11.
    const uint16_t length = static_cast<uint16_t>(std::strlen(name) + 1);
    return FileWriteUShorts(w, &length, 2, "PrjIdLen") && FileWriteString(w, name, length, key);
}

// The parameter picks the file form handed to RoundTrip: true for binary, false for text.
class AiCmdInfoSave : public ::testing::TestWithParam<bool> {};

TEST_P(AiCmdInfoSave, FullRecordReturnsWithItsPathAndMates) {
    const int32_t before = AiPath::Count();
    AiPath* path = new AiPath(Vector3(1, 2, 3), Vector3(4, 5, 6), nullptr);
    AiCmdInfo record(CMD_GO_WARP, path, false, true);
    // These values differ from a reset record's, so a field that is not saved or loaded shows up
    // as a mismatch. The negative numbers check that the sign survives.
    record.who = 0x00123456;
    record.param = -9;
    record.amount = 2.5f;
    record.actualWhere = Vector3(7, 8, 9);
    record.turnOn = false;
    const std::vector<int32_t> mates{11, -12, 13};
    record.SetMates(&mates);

    RoundTrip(
        GetParam(), true, kSaveCurrentVersion,
        [&](FileWriter& w) { return SaveAiPaths(w) && record.Save(w); },
        [&](FileReader& r) {
            record.Clear();  // the original path goes; the loaded one stands in
            ASSERT_EQ(AiPath::Count(), before);
            // Paths are read before the record, in the order they were written. The record's
            // pointer is then resolved to the loaded path by ApplyFixups.
            ASSERT_TRUE(LoadAiPaths(r));
            AiCmdInfo loaded;
            ASSERT_TRUE(loaded.Load(r));
            EXPECT_EQ(loaded.wherePtr, nullptr);  // until the fix-ups
            r.ApplyFixups();
            ASSERT_NE(loaded.wherePtr, nullptr);
            EXPECT_EQ(loaded.wherePtr, AiPath::First());
            EXPECT_EQ(loaded.wherePtr->GetPointCount(), 2);
            EXPECT_EQ(loaded.what, CMD_GO_WARP);
            EXPECT_EQ(loaded.ArgType, ARG_POINT);
            EXPECT_EQ(loaded.who, 0x00123456u);
            EXPECT_EQ(loaded.param, -9);
            EXPECT_FLOAT_EQ(loaded.amount, 2.5f);
            EXPECT_FLOAT_EQ(loaded.actualWhere.y, 8.0f);
            EXPECT_TRUE(loaded.fullyPlannedPath);
            EXPECT_FALSE(loaded.turnOn);
            ASSERT_NE(loaded.GetMates(), nullptr);
            EXPECT_EQ(*loaded.GetMates(), mates);
            // The loaded path is unnamed and so belongs to this record; the count check after the
            // round trip relies on it being freed.
            loaded.Clear();
        });
    EXPECT_EQ(AiPath::Count(), before);
}

TEST_P(AiCmdInfoSave, ResetRecordReadsBackReset) {
    const AiCmdInfo reset;
    RoundTrip(
        GetParam(), false, kSaveCurrentVersion, [&](FileWriter& w) { return reset.Save(w); },
        [&](FileReader& r) {
            // Starting from a filled record proves that Load overwrites old values: param must go
            // from 4 to 0 and voiceOvers from true to false.
            AiCmdInfo loaded(CMD_ATTACK, Vector3(1, 1, 1), 4, true);
            ASSERT_TRUE(loaded.Load(r));
            r.ApplyFixups();
            EXPECT_EQ(loaded.what, CMD_NONE);
            EXPECT_EQ(loaded.ArgType, ARG_NONE);
            EXPECT_EQ(loaded.param, 0);
            EXPECT_FALSE(loaded.HasPoint());
            EXPECT_TRUE(loaded.turnOn);
            EXPECT_FALSE(loaded.voiceOvers);
            EXPECT_EQ(loaded.wherePtr, nullptr);
            EXPECT_EQ(loaded.GetMates(), nullptr);
            EXPECT_EQ(loaded.gameObjectClass, nullptr);
        });
}

TEST_P(AiCmdInfoSave, LoadClearsFirstAndRefusesKindsAndArgTypesOutsideTheTables) {
    // The first row holds the highest accepted pair, 3 and 52. The others step just outside one
    // range at a time, above and below.
    const struct {
        int32_t argType, what;
        bool ok;
    } kCases[] = {{3, 52, true}, {4, 5, false}, {-1, 5, false}, {0, 53, false}, {0, -1, false}};
    for (const auto& c : kCases) {
        AiCmdInfo stored;
        stored.ArgType = c.argType;
        stored.what = c.what;
        RoundTrip(
            GetParam(), false, kSaveCurrentVersion, [&](FileWriter& w) { return stored.Save(w); },
            [&](FileReader& r) {
                const int32_t before = AiPath::Count();
                // The count is taken before this path is created, so it matches again only if Load
                // frees the path, whether it succeeds or refuses.
                AiCmdInfo loaded(CMD_GO, new AiPath(Vector3(1, 1, 1)), false, false);
                LogCapture capture;
                EXPECT_EQ(loaded.Load(r), c.ok) << c.argType << " " << c.what;
                const std::string log = capture.Finish();
                if (!c.ok) {
                    EXPECT_NE(log.find("refused"), std::string::npos) << log;
                }
                EXPECT_EQ(AiPath::Count(), before);  // the held path was freed
                if (!c.ok) {
                    // A refused record is left reset, not half filled with the stored values.
                    EXPECT_EQ(loaded.what, CMD_NONE);
                }
            });
    }
}

TEST_P(AiCmdInfoSave, ClassIdNamingNoFileGivesNoClass) {
    // No object definition file is listed: every stored id names nothing, and
    // the class builder is never asked.
    static int s_calls = 0;
    // The counter is static so that the captureless builder can reach it, and it is cleared here
    // because the test runs once per file form.
    s_calls = 0;
    // The services are global, so the previous set is kept and put back at the end for later
    // tests.
    const WeaponListServices saved = GetWeaponListServices();
    WeaponListServices services;
    services.buildCraftClass = [](OdfId) -> ObjectClass* {
        ++s_calls;
        return nullptr;
    };
    services.getWeaponClass = services.buildCraftClass;
    SetWeaponListServices(services);
    // The fields are written by hand in the order Load reads them, so a change to the record's
    // layout has to be repeated here.
    RoundTrip(
        GetParam(), false, kSaveCurrentVersion,
        [&](FileWriter& w) {
            // An id as a name the cache does not know.
            return FileWriteSection(w, "[AiCmdInfo]") && FileWriteInt(w, 3, "ArgType") &&
                   FileWriteInt(w, 40, "what") && FileWriteInt(w, 0, "who") &&
                   FileWritePointer(w, nullptr, "wherePtr") && FileWriteLong(w, 0, "param") &&
                   FileWriteVector(w, AiCmdInfo::kNoPoint, "actualWhere") &&
                   FileWriteBool(w, false, "voiceOvers") && FileWriteBool(w, false, "fullyPlannedPath") &&
                   FileWriteBool(w, true, "turnOn") && FileWriteFloat(w, 0.0f, "amount") &&
                   WriteIdName(w, "nosuchship", "gameObjectClass") && OdfId().Save(w, "weaponClass") &&
                   FileWriteBool(w, false, "hasMates") && FileWriteBool(w, false, "pointFromTarget");
        },
        [&](FileReader& r) {
            AiCmdInfo loaded;
            // An unknown id is not a load failure: the record loads and simply has no class.
            EXPECT_TRUE(loaded.Load(r));
            EXPECT_EQ(loaded.gameObjectClass, nullptr);
            EXPECT_EQ(loaded.weaponClass, nullptr);
        });
    EXPECT_EQ(s_calls, 0);
    SetWeaponListServices(saved);
}

INSTANTIATE_TEST_SUITE_P(Forms, AiCmdInfoSave, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Binary" : "Text"; });

}  // namespace
