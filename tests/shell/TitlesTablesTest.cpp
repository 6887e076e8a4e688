// The file rules of the intro list and the loading screen's movie list, the
// loading scene's redraw threshold and bars, and the credits hint's line
// height, each checked against what the file formats and the screens say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "services/SRandom.h"
#include "support/TempDataTree.h"
#include "ui/StandardContainer.h"
#include "shell/CreditsLoop.h"
#include "shell/IntroMovieLoop.h"
#include "shell/LoadScreen.h"
#include "world/LoadScreenScene.h"

namespace {

// Wraps the entries in the smallest document the reader takes, so that each row shows just the
// elements its rule is about.
std::string Intro(const std::string& entries) {
    return "<?xml version=\"1.0\"?><IntroMovies><Movies>" + entries + "</Movies></IntroMovies>";
}

TEST(IntroMovieList, EntriesAreReadAsTheFileSays) {
    // With ".bik" added, 95 letters make 99 characters and 96 make 100, so the two rows stand on
    // either side of the longest name that is accepted.
    const std::string name99(95, 'a'), name100(96, 'b');
    const struct {
        const char* rule;
        std::string text;
        std::vector<std::string> movies;
        std::vector<float> noSkip;
    } rows[] = {
        {"both entries in file order",
         Intro("<M movie=\"a.bik\" noSkipTime=\"1\"/><M movie=\"b.bik\"/>"),
         {"a.bik", "b.bik"},
         {1.0f, 0.0f}},
        {"show false is never listed",
         Intro("<M movie=\"a.bik\" show=\"false\"/><M movie=\"b.bik\"/>"),
         {"b.bik"},
         {0.0f}},
        {"no movie plays QuillonSoftware.bik",
         Intro("<M noSkipTime=\"3\"/>"),
         {"QuillonSoftware.bik"},
         {3.0f}},
        {"99 characters fit", Intro("<M movie=\"" + name99 + ".bik\"/>"), {name99 + ".bik"}, {0.0f}},
        {"100 characters are refused, not cut",
         Intro("<M movie=\"" + name100 + ".bik\"/><M movie=\"c.bik\"/>"),
         {"c.bik"},
         {0.0f}},
    };
    for (const auto& row : rows) {
        // The list is new for each row, so entries of an earlier row cannot count toward this one.
        std::vector<IntroMovieEntry> list;
        ASSERT_TRUE(ReadIntroMoviesText(row.text.c_str(), list)) << row.rule;
        std::vector<std::string> movies;
        std::vector<float> noSkip;
        // The fields are split into two plain vectors so that one comparison each covers the
        // count, the order and the values. A refused entry must leave no gap in either.
        for (const IntroMovieEntry& e : list) {
            movies.push_back(e.movie);
            noSkip.push_back(e.noSkipTime);
        }
        EXPECT_EQ(movies, row.movies) << row.rule;
        EXPECT_EQ(noSkip, row.noSkip) << row.rule;
    }
}

// Frames of a clip with "noSkipTime" 3: a press while the hold-off runs is
// ignored, one after it stops the clip; nothing stops a clip that ended.
TEST(IntroMovieList, APressStopsTheClipOnlyOnceItsHoldOffIsPast) {
    // The hold-off is 3 seconds. Frames of 1, 1 and 1 reach exactly 3, which is still held off; 1,
    // 1 and 1.1 reach 3.1, which is past it. The last row repeats those frames with the clip no
    // longer playing.
    const struct {
        const char* rule;
        std::vector<float> frames;  // seconds since the last frame
        float pressAt;              // the clip's time of the press
        bool playing;
        bool stops;
    } rows[] = {
        {"a key at 1 s is ignored", {0.5f, 0.5f}, 1.0f, true, false},
        {"a key at 3 s is still held off", {1.0f, 1.0f, 1.0f}, 3.0f, true, false},
        {"a key at 3.1 s stops", {1.0f, 1.0f, 1.1f}, 3.1f, true, true},
        {"a clip that ended takes no skip", {1.0f, 1.0f, 1.1f}, 3.1f, false, false},
    };
    for (const auto& row : rows) {
        // The skip check is given the frame's seconds and not the clip's time, so what has run
        // must be remembered between calls. A new entry starts each row with the full hold-off.
        IntroMovieEntry entry;
        entry.noSkipTime = 3.0f;
        float clock = 0.0f;
        bool stopped = false;
        for (float dt : row.frames) {
            clock += dt;
            // The small tolerance absorbs float rounding: 1.0 + 1.0 + 1.1 need not equal 3.1f
            // exactly, and without it the press could be missed on the last frame. From that time
            // on the key counts as pressed.
            const bool press = clock >= row.pressAt - 0.0001f;
            // The call stands left of the || so that it runs on every frame. The other way round,
            // a stop would short-circuit it and later frames would not be counted.
            stopped = IntroEntryTakesSkip(entry, dt, press, row.playing) || stopped;
            if (!press) EXPECT_FALSE(stopped) << row.rule << ": no press, no stop";
        }
        EXPECT_EQ(stopped, row.stops) << row.rule;
    }
}

std::string Load(const std::string& movies) {
    return "<?xml version=\"1.0\"?><StandardContainer name=\"LoadLoop\"><Movies>" + movies +
           "</Movies></StandardContainer>";
}

// Keeps the order of the list, which the callers rely on when they look at the first items or
// compare whole lists.
std::vector<std::string> Names(const std::vector<LoadScreenMovieItem>& items) {
    std::vector<std::string> out;
    for (const LoadScreenMovieItem& i : items) out.push_back(i.movie);
    return out;
}

TEST(LoadScreenMovieList, TheMissionsItemsComeFirstThenEachRandomOneOnce) {
    // The random block stands before the mission's own in the text, so finding the mission's items
    // first proves that the order is not simply the file's. The empty M and the block of another
    // mission are there to be left out.
    const std::string text = Load(
        "<Random><M>r1.bik</M><M>r2.bik</M><M>r3.bik</M><M>r4.bik</M></Random>"
        "<kld_mp04_test_map><M text=\"GUI_LOADING_SOL\" hasSound=\"true\">own.bik</M><M/><M>own2.bik</M>"
        "</kld_mp04_test_map><other><M>not_mine.bik</M></other>");
    // A lockstep generator of the test's own, watched for draws.
    SRandom watched(1234, false);
    // The global points at a local generator from here on, so the old pointer is kept and put back
    // before that local goes out of scope.
    SRandom* const saved = g_syncRandom;
    g_syncRandom = &watched;
    // A draw would move the generator's state, so an unchanged state after the build shows that it
    // was not used. Simulation code that shares the lockstep generator would otherwise depend on a
    // loading screen.
    const uint32_t lockstep = watched.GetState();
    std::vector<LoadScreenMovieItem> list;
    ASSERT_TRUE(BuildLoadScreenMovieList(text.c_str(), "kld_mp04_test_map", list));
    const std::vector<std::string> names = Names(list);
    // Two items of the mission and four random ones make 6. The size is asserted first because the
    // lines below index into the list.
    ASSERT_EQ(names.size(), 6u) << "an item without text is skipped";
    EXPECT_EQ(names[0], "own.bik");
    EXPECT_EQ(names[1], "own2.bik");
    EXPECT_TRUE(list[0].hasText);
    EXPECT_STREQ(list[0].text, "GUI_LOADING_SOL");
    EXPECT_TRUE(list[0].hasSound);
    EXPECT_FALSE(list[1].hasText);
    // The order after the first two is shuffled, so the rest is sorted before comparing. That
    // proves each random clip is there exactly once without fixing an order.
    std::vector<std::string> random(names.begin() + 2, names.end());
    std::sort(random.begin(), random.end());
    EXPECT_EQ(random, (std::vector<std::string>{"r1.bik", "r2.bik", "r3.bik", "r4.bik"}));
    EXPECT_EQ(watched.GetState(), lockstep) << "the shuffle never draws from the lockstep generator";
    g_syncRandom = saved;

    // Another mission sees only the random ones; the shuffle varies with
    // the free-running generator.
    std::vector<LoadScreenMovieItem> other;
    ASSERT_TRUE(BuildLoadScreenMovieList(text.c_str(), "no_such_map", other));
    // No element has this name, and that is not an error: the four random clips are the whole
    // list.
    EXPECT_EQ(other.size(), 4u);
}

TEST(LoadScreenMovieList, FieldsThatDoNotFitAreRefusedAndTheStartEventIsCut) {
    // Both strings are longer than their fields allow, but they end differently: a movie or text
    // of 100 characters drops its item, while a start event of 70 keeps it and loses the tail.
    const std::string longName(100, 'x'), longEvent(70, 'e');
    const std::string text = Load("<m><M>" + longName + "</M><M text=\"" + longName +
                                  "\">b.bik</M><M startEvent=\"" + longEvent + "\">c.bik</M></m>");
    std::vector<LoadScreenMovieItem> list;
    ASSERT_TRUE(BuildLoadScreenMovieList(text.c_str(), "m", list));
    // The second item has a short, valid movie name and is still dropped because of its text, so
    // c.bik alone is left.
    ASSERT_EQ(Names(list), std::vector<std::string>{"c.bik"}) << "a 100-character movie or text is refused";
    // 63 of the 70 letters remain.
    EXPECT_EQ(std::string(list[0].startEvent), std::string(63, 'e'));

    std::vector<LoadScreenMovieItem> none;
    // A document without Movies makes the builder return false, unlike a Movies element that holds
    // nothing for the mission.
    EXPECT_FALSE(BuildLoadScreenMovieList("<?xml version=\"1.0\"?><StandardContainer/>", "m", none))
        << "no Movies element";
    EXPECT_TRUE(none.empty());
}

TEST(LoadScreenScene, ProgressRedrawsOnceATwentiethAndAtMost21Times) {
    // The threshold outlives a call and is shared by whatever uses the loading screen, so the test
    // sets it back before it starts and again when it is done.
    LoadScreenResetThreshold();
    EXPECT_TRUE(LoadScreenTakeRedraw(0.0f)) << "0 passes the threshold -0.01";
    EXPECT_FALSE(LoadScreenTakeRedraw(0.03f)) << "the threshold is now 0.04";
    // 0.05 is above 0.04, so this is the second redraw and the threshold moves on to 0.09.
    EXPECT_TRUE(LoadScreenTakeRedraw(0.05f));
    int redraws = 2;
    // Each redraw raises the threshold by 0.05 and not up to the progress given. Redraw n is
    // tested against -0.01 + 0.05 * (n - 1): the 21st against 0.99, which 1.0 passes, the next
    // against 1.04, which it does not. The remaining calls return false.
    for (int i = 0; i < 100; ++i) redraws += LoadScreenTakeRedraw(1.0f) ? 1 : 0;
    EXPECT_EQ(redraws, 21) << "one redraw a call until the threshold passes 1";
    LoadScreenResetThreshold();
}

// The four numbers are x, y, width and height. The bottom bar grows to the right from a fixed left
// edge, the top one to the left from a fixed right edge. At 1024 wide the full width is 902, so
// the right edge is 61 + 902 = 963; at half progress the width is 451 and the top bar starts at
// 963 - 451 = 512.
TEST(LoadScreenScene, TheBarsAreMeasuredInBackBufferPixels) {
    const struct {
        int w, h;
        float p;
        int bottom[4], top[4];
    } rows[] = {
        {1024, 768, 0.5f, {61, 721, 451, 5}, {512, 46, 451, 5}},
        {800, 600, 0.5f, {48, 564, 352, 5}, {400, 36, 352, 5}},
        {1024, 768, 0.0f, {61, 721, 0, 5}, {963, 46, 0, 5}},
        {1024, 768, 1.0f, {61, 721, 902, 5}, {61, 46, 902, 5}},
    };
    for (const auto& row : rows) {
        const LoadBarRects r = ComputeLoadBarRects(row.w, row.h, row.p);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.bottom[i], row.bottom[i])
                << row.w << "x" << row.h << " p " << row.p << " bottom " << i;
            EXPECT_EQ(r.top[i], row.top[i]) << row.w << "x" << row.h << " p " << row.p << " top " << i;
        }
    }
}

// Both kinds of slash end a folder, and just the last dot of what remains starts the extension:
// "a.b/c.d.sol" becomes "c.d.sol" and then "c.d".
TEST(LoadScreenScene, TheMissionKeyHasNoFolderAndNoExtension) {
    const struct {
        const char* file;
        const char* key;
    } rows[] = {{"sol/kld_mp04_test_map.sol", "kld_mp04_test_map"},
                {"sol\\kld_mp04_conquest.ias", "kld_mp04_conquest"},
                {"plain", "plain"},
                {"a.b/c.d.sol", "c.d"},
                {"", ""}};
    for (const auto& row : rows) {
        // The size is passed along so that the function knows its limit. The longest key here has
        // 17 characters and fits with its terminator; an empty name must still leave a terminated,
        // empty string.
        char key[32];
        LoadScreenMissionKey(row.file, key, int(sizeof(key)));
        EXPECT_STREQ(key, row.key) << row.file;
    }
}

// The fallback is for values below zero alone. Zero is a height like any other and is returned as
// it is.
TEST(CreditsScreen, ANegativeLineHeightGives20) {
    EXPECT_EQ(CreditsHintLineHeight(-1.0f), 20.0f);
    EXPECT_EQ(CreditsHintLineHeight(0.0f), 0.0f);
    EXPECT_EQ(CreditsHintLineHeight(17.0f), 17.0f);
}

}  // namespace

namespace {

// The screen run from a data tree of its own; no movie thread runs, so no
// clip plays: what is left is the layout, the bar and the events.
class LoadScreenFiles : public ::testing::Test {
protected:
    void SetUp() override { m_tree.Open("palisade_loadscreen"); }
    // The stop comes first so that no screen is still running when its data tree closes, even if a
    // test left early on a failed ASSERT. After a test that has stopped the screen itself this is
    // a second stop, which has to be harmless.
    void TearDown() override {
        LoadScreenStopThread(true);
        m_tree.Close();
    }
    TempDataTree m_tree;
};

// This is a printf format: the single %s takes the Movies element, and a literal percent sign
// added to the layout would have to be doubled. The Progress animation moves the bar's right edge
// from 0 at time 0 to 800 at time 1.
const char kBarLayout[] =
    "<?xml version=\"1.0\"?><StandardContainer name=\"LoadLoop\"><Children>"
    "<StandardSprite name=\"LoadBar\"><Properties animation=\"Progress\"><Region x=\"0\" y=\"0\" u=\"0\" "
    "v=\"10\"/>"
    "</Properties><Animations><Animation name=\"Progress\"><None time=\"0\"><Region u=\"0\"/></None>"
    "<All time=\"1\"><Region u=\"800\"/></All></Animation></Animations></StandardSprite>"
    "</Children>%s</StandardContainer>";

std::string BarLayout(const char* movies) {
    // snprintf cuts what does not fit, which would leave broken XML. The layout and the short
    // strings passed in stay far below the 2048 bytes; a long movie list would need a larger
    // buffer.
    char text[2048];
    std::snprintf(text, sizeof(text), kBarLayout, movies);
    return text;
}

TEST_F(LoadScreenFiles, AnEmptyListStillRunsTheLayoutAndTheBarAndEachPassEndsWithBinkDone) {
    // The Movies element is there but empty, which is a different case from the missing element in
    // the next test. The file is written before the tree is mounted.
    m_tree.Write("LoadLoop.xml", BarLayout("<Movies/>"));
    m_tree.Mount();
    LoadScreenStartThread("kld_mp04_test_map");
    ASSERT_NE(GetLoadScreenLayout(), nullptr);
    ASSERT_NE(GetLoadScreenLayout()->FindChild("LoadBar", nullptr), nullptr) << "the layout was built";
    for (int i = 0; i < 3; ++i) {
        // Each round forces one pass and runs it, so the counters below must come to exactly 3.
        LoadScreenForceNextPass();
        EXPECT_TRUE(LoadScreenPass("step"));
    }
    const LoadScreenState& state = GetLoadScreenState();
    EXPECT_TRUE(state.started.empty());
    EXPECT_EQ(state.passes, 3);
    EXPECT_EQ(state.binkDone, 3) << "no clip plays: every pass fires BinkDone";
    EXPECT_GE(state.lastProgress, 0.0f);
    // No pass reported the end of loading, so the full bar checked below comes from the stop
    // itself.
    LoadScreenStopThread(true);
    EXPECT_FALSE(GetLoadScreenState().running);
    EXPECT_EQ(GetLoadScreenState().lastProgress, 1.0f) << "the bar ends full";
    EXPECT_FALSE(LoadScreenPass("after")) << "a stopped screen takes no pass";
}

TEST_F(LoadScreenFiles, AMissingFileOrMoviesElementLeavesABlackScreenAndNoCrash) {
    // The order of the rows matters. They share one tree, so the row without a file has to come
    // first; after the other one LoadLoop.xml would still be there.
    const struct {
        const char* rule;
        const char* text;  // null: no file
    } rows[] = {{"no LoadLoop.xml", nullptr},
                {"no Movies element", "<?xml version=\"1.0\"?><StandardContainer/>"}};
    for (const auto& row : rows) {
        if (row.text) m_tree.Write("LoadLoop.xml", row.text);
        m_tree.Mount();
        LoadScreenStartThread("kld_mp04_test_map");
        LoadScreenForceNextPass();
        // The pass is still taken: without a usable file the screen runs on with nothing to show,
        // and loading can go on.
        EXPECT_TRUE(LoadScreenPass("step")) << row.rule;
        EXPECT_TRUE(GetLoadScreenState().started.empty()) << row.rule;
        // Stopped inside the loop so that the next row starts a new screen from the file it has
        // just written.
        LoadScreenStopThread(true);
    }
}

}  // namespace
