// Object trackers over a small headless world: the triggers a tracked
// object's changes fire, and the script markers' registry through saved
// blocks of both forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SelectionFixture.h"
#include "command/ObjectTracker.h"
#include "command/UIMode.h"
#include "core/LXML.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

// Records the triggers it fires.
class RecordingTracker : public ObjectTracker {
public:
    using ObjectTracker::ObjectTracker;
    // Overriding the virtual method lets the record catch triggers that the base class fires
    // itself. The call is still passed on, so the tracker behaves as usual and its result is kept.
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return ObjectTracker::FireEvent(trigger, context);
    }
    int Count(const char* trigger) const {
        int n = 0;
        // The comparison is of text, not of pointers, and adds 1 for each match.
        for (const std::string& f : fired) n += f == trigger;
        return n;
    }
    std::vector<std::string> fired;
};

// Puts a mode named "ScriptInterfaceMode" on the screen, holding a tracker named "Marker". The
// marker functions find their tracker through these names, so changing either one makes
// PlaceMarker refuse. Save and Load pass the marker registry through a temporary file in text or
// binary form.
class ObjectTrackerTest : public SelectionWorld {
protected:
    void SetUp() override {
        SelectionWorld::SetUp();
        if (HasFatalFailure()) return;
        // The registry isn't part of the screen and outlives a test, so it is emptied both here
        // and in TearDown.
        ClearMarkers();
        m_mode = new UIMode(m_screen);
        m_mode->SetName("ScriptInterfaceMode");
        m_screen->AppendChild(m_mode);
        m_marker = new RecordingTracker(m_mode);
        m_marker->SetName("Marker");
        m_mode->AppendChild(m_marker);
        // The process id keeps test processes running side by side from writing the same file.
        m_path = (std::filesystem::temp_directory_path() / ("palisade_markers_" + std::to_string(getpid())))
                     .string();
    }
    void TearDown() override {
        ClearMarkers();
        // Removing a file that doesn't exist is no error, so tests that save nothing need no
        // special case.
        std::filesystem::remove(m_path);
        SelectionWorld::TearDown();
    }
    bool Save(bool binary) {
        FileWriterDisk w(m_path);
        w.SetBinary(binary);
        // Both the function's result and the writer's own failure flag have to be good. The writer
        // is local and so destroyed on return, before Load opens the same path.
        return SaveMarkers(w) && !w.IsFailed();
    }
    bool Load(bool binary) {
        FileReader r(m_path);
        r.SetBinary(binary);
        // Save writes the marker block alone, so the reader has to be told the version and the
        // form by hand.
        r.SetVersion(kSaveCurrentVersion);
        return LoadMarkers(r);
    }
    UIMode* m_mode = nullptr;
    RecordingTracker* m_marker = nullptr;
    std::string m_path;
};

TEST_F(ObjectTrackerTest, TheSameHandleTwiceFiresNewObjectOnce) {
    Craft* ship = Ship(1);
    ASSERT_NE(ship, nullptr);
    // The tracker has no parent and hangs on no screen; the test calls it directly, so no other
    // update can fire triggers in between.
    RecordingTracker tracker(nullptr);
    tracker.SetTrackedObject(ship->GetHandle());
    tracker.SetTrackedObject(ship->GetHandle());
    EXPECT_EQ(tracker.Count("NewObject"), 1);
    // Taking an object doesn't yet decide its visibility state; that comes with Update, as the
    // next test shows.
    EXPECT_EQ(tracker.GetVisibilityState(), ObjectTracker::STATE_UNKNOWN);
    // Handle 0 means no object.
    tracker.SetTrackedObject(0);
    EXPECT_EQ(tracker.Count("NoObject"), 1);
}

TEST_F(ObjectTrackerTest, ADyingObjectFiresNoObjectOnceAndForgetsTheState) {
    Craft* ship = Ship(2);
    ASSERT_NE(ship, nullptr);
    RecordingTracker tracker(nullptr);
    tracker.SetTrackedObject(ship->GetHandle());
    // This update gives the state a known value first, so that its return to STATE_UNKNOWN is a
    // real change.
    tracker.Update(0.1f);
    EXPECT_NE(tracker.GetVisibilityState(), ObjectTracker::STATE_UNKNOWN);
    ship->SetDying(true);
    tracker.Update(0.1f);
    // The second update after the death finds the handle already 0 and must not fire NoObject
    // again.
    tracker.Update(0.1f);
    EXPECT_EQ(tracker.Count("NoObject"), 1);
    EXPECT_EQ(tracker.GetTrackedHandle(), 0u);
    EXPECT_EQ(tracker.GetVisibilityState(), ObjectTracker::STATE_UNKNOWN);
}

TEST_F(ObjectTrackerTest, AHighPriorityTrackerMarksItsObjectOutsideTheObject) {
    Craft* ship = Ship(2);
    ASSERT_NE(ship, nullptr);
    // The set of high-priority targets is shared, so marks left by other tests are cleared before
    // and this test's mark after.
    ClearHighPriorityTargets();
    RecordingTracker tracker(nullptr);
    LXMLElement element;
    element.Parse("<ObjectTracker><Properties highPriorityTarget=\"true\"/></ObjectTracker>");
    tracker.ReadProperties(&element);
    EXPECT_TRUE(tracker.IsHighPriorityTracker());
    tracker.SetTrackedObject(ship->GetHandle());
    // Taking the object isn't enough: the mark is set by the update that follows.
    EXPECT_FALSE(IsHighPriorityTarget(ship->GetHandle()));
    tracker.Update(0.1f);
    EXPECT_TRUE(IsHighPriorityTarget(ship->GetHandle()));
    ClearHighPriorityTargets();
}

TEST_F(ObjectTrackerTest, MarkersSurviveASaveInBothFormsAndArePlacedAgain) {
    Craft* ship = Ship(2);
    ASSERT_NE(ship, nullptr);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        ClearMarkers();
        ASSERT_TRUE(PlaceMarker("Marker", ship->GetHandle(), true));
        // The marker is placed visible and then hidden, so the saved flag differs from the one it
        // was placed with, and a load that ignored it would show.
        ASSERT_TRUE(SetMarkerVisible(false, "Marker"));
        ASSERT_TRUE(Save(binary));
        ClearMarkers();
        // With both the registry and the tracker emptied, whatever is found below has to come from
        // the file.
        m_marker->SetTrackedObject(0);
        ASSERT_TRUE(Load(binary));
        ASSERT_EQ(GetMarkers().size(), 1u);
        EXPECT_STREQ(GetMarkers()[0].name, "Marker");
        EXPECT_EQ(GetMarkers()[0].visible, 0);
        EXPECT_EQ(GetMarkers()[0].owner, ship->GetHandle());
        // Loading fills the registry; this call carries the entries over to the trackers, with
        // both the handle and the visibility.
        ReplaceMarkers();
        EXPECT_EQ(m_marker->GetTrackedHandle(), ship->GetHandle());
        EXPECT_FALSE(m_marker->IsVisible());
    }
}

TEST_F(ObjectTrackerTest, AMarkerWithoutItsTrackerOrModeIsRefused) {
    EXPECT_FALSE(PlaceMarker("NoSuchMarker", 0, true));
    EXPECT_TRUE(GetMarkers().empty());
    // The mode is taken out of the screen before it is deleted, so that the screen keeps no
    // pointer to freed memory.
    m_screen->RemoveChild(m_mode);
    delete m_mode;
    EXPECT_FALSE(PlaceMarker("Marker", 0, true));
    EXPECT_FALSE(SetMarkerVisible(true, "Marker"));
}

TEST_F(ObjectTrackerTest, DestroyingATrackerKeepsTheMarkers) {
    ASSERT_TRUE(PlaceMarker("Marker", 0, true));
    // This tracker has nothing to do with the marker, and its destructor must leave the shared
    // registry alone.
    delete new ObjectTracker(nullptr);
    EXPECT_EQ(GetMarkers().size(), 1u);
}

TEST_F(ObjectTrackerTest, ACountBeyondTheBlockIsRefusedWithNothingAppended) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        {
            FileWriterDisk w(m_path);
            w.SetBinary(binary);
            // The block claims a million markers but holds one. That one is complete, yet it must
            // not be kept either: the load is refused as a whole.
            ASSERT_TRUE(FileWriteInt(w, 1000000, "size"));
            char name[200] = "Marker";
            ASSERT_TRUE(FileWriteString(w, name, 200, "ObjectTrackerName"));
            ASSERT_TRUE(FileWriteBool(w, true, "isVisible"));
            ASSERT_TRUE(FileWriteInt(w, 5, "ownerID"));
        }
        EXPECT_FALSE(Load(binary));
        EXPECT_TRUE(GetMarkers().empty());
    }
}

TEST_F(ObjectTrackerTest, AnUnterminatedNameIsCutAt199) {
    {
        FileWriterDisk w(m_path);
        w.SetBinary(true);
        ASSERT_TRUE(FileWriteInt(w, 1, "size"));
        char name[200];
        // All 200 bytes are filled, leaving no terminating zero. The loaded name keeps 199 of
        // them, with the last byte of its buffer needed for the zero.
        std::memset(name, 'a', sizeof name);
        ASSERT_TRUE(FileWriteString(w, name, 200, "ObjectTrackerName"));
        ASSERT_TRUE(FileWriteBool(w, true, "isVisible"));
        ASSERT_TRUE(FileWriteInt(w, 5, "ownerID"));
    }
    ASSERT_TRUE(Load(true));
    ASSERT_EQ(GetMarkers().size(), 1u);
    EXPECT_EQ(std::strlen(GetMarkers()[0].name), 199u);
}

}  // namespace
