// The docking queues with real crafts and their processes: the line's
// geometry, moving up after a removal, a craft added at its queue point,
// the exit queue's hand-over, the processes' hooks and the queue's record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CraftProcessFixture.h"
#include "object/ControlInterface.h"
#include "object/QueueCraftPath.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/Nebula.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainWiring.h"

using namespace craft_process_test;

namespace {

constexpr float kDt = 0.1f;

class DockingQueue : public CraftProcessWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = CraftProcessWorld::ExtraFiles();
        files.push_back({"odf/stations/cargobase.odf", "classLabel = \"starbase\"\nmaximumCrew = 100\n"});
        files.push_back(
            {"odf/stations/homebase.odf", "classLabel = \"starbase\"\nmaximumCrew = 100\nis_starbase = 1\n"});
        files.push_back({"odf/other/storm.odf",
                         "classLabel = \"nebula_obj\"\ndamageValue = 40\n"
                         "BlobSize = 200\nDefaultSize = 300 100 300\nSpriteSize = 60\n"});
        return files;
    }
    void SetUp() override {
        InstallTerrainHooks();
        CraftProcessWorld::SetUp();
        InstallCraftProcessHooks();
        // A station without a model: radius 0, so the line starts at its
        // docking point.
        m_station = BuildAt("testa.odf", 1, Vector3Zero);
        SetRadius(m_station, 0.0f);
    }
    static void SetRadius(GameObject* o, float radius) {
        Sphere s = o->GetSphere();
        s.radius = radius;
        o->SetSphere(s);
    }
    // A ship of the radius at the point, facing +z.
    Craft* ShipAt(float radius, const Vector3& at) {
        Craft* c = Ship();
        Place(c, at);
        SetRadius(c, radius);
        return c;
    }
    // The queue's steps, and the processes' when they take orders.
    static void Run(QueueManager& q, float seconds, bool processes = false) {
        for (float t = 0.0f; t < seconds; t += kDt) {
            q.Simulate(kDt);
            if (processes) Tick(kDt);
        }
    }
    GameObject* m_station = nullptr;
};

TEST_F(DockingQueue, ThreeCraftsLineUpBehindTheStartByTheirBuffers) {
    OrientedQueueManager q(m_station, Vector3Zero, Vector3(0, 0, 1), 0);
    const struct {
        float radius;
        float length;   // the line after it joined
        float pathEnd;  // where its path ends behind the start
    } rows[] = {{20, 260, 0}, {40, 580, 260}, {30, 870, 580}};
    std::vector<Craft*> crafts;
    for (const auto& row : rows) {
        Craft* c = ShipAt(row.radius, Vector3(600.0f, 0, -1500.0f - 300.0f * float(crafts.size())));
        q.Add(*c);
        crafts.push_back(c);
        SCOPED_TRACE(row.radius);
        EXPECT_FLOAT_EQ(q.GetLength(), row.length);
        ASSERT_TRUE(c->m_queuePath);
        const Vector3 end = c->m_queuePath->At(1.0f);
        EXPECT_NEAR(end.z, -row.pathEnd, 0.01f);
        EXPECT_NEAR(end.x, 0.0f, 0.01f);
        EXPECT_EQ(c->queueStage, 1);
        EXPECT_EQ(c->queueDestination, m_station);
        EXPECT_TRUE(c->GetControl()->m_frozen);
        // The process stands in the queue.
        EXPECT_EQ(P(c).QueueManagerPtr, &q);
        EXPECT_EQ(P(c).QueueDestination, m_station->GetHandle());
    }
    Run(q, 120.0f);
    EXPECT_EQ(crafts[0]->queueStage, 3);
    EXPECT_NEAR(crafts[0]->GetPosition().z, 0.0f, 50.0f * kDt);
    // The second waits at the start of the line, the third one buffer (the
    // second's, 320) behind it; both face up the line.
    EXPECT_EQ(crafts[1]->queueStage, 2);
    EXPECT_NEAR(crafts[1]->GetPosition().z, 0.0f, 50.0f * kDt);
    EXPECT_EQ(crafts[2]->queueStage, 2);
    EXPECT_NEAR(crafts[2]->GetPosition().z, -320.0f, 50.0f * kDt);
    for (Craft* c : crafts) {
        EXPECT_NEAR(c->GetMatrix().GetRow(2).z, 1.0f, 1e-4f);
        EXPECT_NEAR(c->GetPosition().x, 0.0f, 0.01f);
    }

    // The middle one leaves: the line shortens by its buffer and the last
    // moves up at 50 a second.
    q.Remove(*crafts[1]);
    crafts[1]->LeaveQueue();
    EXPECT_FLOAT_EQ(q.GetLength(), 550.0f);
    EXPECT_FALSE(crafts[1]->m_queuePath);
    const float before = crafts[2]->GetPosition().z;
    Run(q, 2.0f - kDt / 2);
    EXPECT_NEAR(crafts[2]->GetPosition().z - before, 100.0f, 0.01f);
    Run(q, 10.0f);
    EXPECT_NEAR(crafts[2]->GetPosition().z, 0.0f, 50.0f * kDt);
}

TEST_F(DockingQueue, ACraftAddedAtItsQueuePointEndsItsPathInOneStep) {
    OrientedQueueManager q(m_station, Vector3(0, 0, 500), Vector3(0, 0, 1), 0);
    Craft* c = ShipAt(10, Vector3(0, 0, 500));
    q.Add(*c);
    ASSERT_TRUE(c->m_queuePath);
    EXPECT_EQ(SplineQueueManager::PathStep(*c->m_queuePath, kDt), 1.0f);
    // At the end of its path it is in line, and alone it is at the dock.
    q.Simulate(kDt);
    EXPECT_EQ(c->queueStage, 3);
    EXPECT_TRUE(Vector3IsFinite(c->GetPosition()));
    EXPECT_TRUE(Vector3IsFinite(c->GetMatrix().GetRow(2)));
    EXPECT_NEAR(c->GetPosition().z, 500.0f, 1e-3f);
}

TEST_F(DockingQueue, TheExitQueueMovesACraftClearAndTheProcessTakesItOut) {
    SetRadius(m_station, 100.0f);
    OutputQueueManager exit(m_station, Vector3(0, 0, 100));
    Craft* c = ShipAt(20, Vector3(0, 0, 100));
    exit.Add(*c);
    c->SetCommand(AiCmdInfo(CMD_QUEUE, m_station, 0, false));
    Tick(kDt);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_QUEUE);
    EXPECT_EQ(P(c).QueueManagerPtr, &exit);
    EXPECT_FALSE(exit.CanLeave(*c));
    // Out to 1.1 x both radii beyond the exit point, then sent on: a
    // station that is no shipyard stops it, and the stop takes it out.
    Run(exit, 2.0f);
    EXPECT_EQ(c->queueStage, 1);
    Run(exit, 0.8f);
    EXPECT_NEAR(c->GetPosition().z, 100.0f + 132.0f, 50.0f * kDt);
    Run(exit, 1.0f, true);
    EXPECT_EQ(exit.GetCount(), 0);
    EXPECT_EQ(c->queueStage, 0);
    EXPECT_FALSE(c->GetControl()->m_frozen);
    EXPECT_EQ(P(c).QueueManagerPtr, nullptr);
}

TEST_F(DockingQueue, DestroyingAQueueStopsAndReleasesItsCrafts) {
    Craft* a = ShipAt(20, Vector3(0, 0, -900));
    Craft* dead = ShipAt(20, Vector3(0, 0, -1900));
    {
        OrientedQueueManager q(m_station, Vector3Zero, Vector3(0, 0, 1), 0);
        q.Add(*a);
        q.Add(*dead);
        dead->Remove();
        q.Simulate(kDt);
        EXPECT_EQ(q.GetCount(), 1);
    }
    EXPECT_EQ(a->queueStage, 0);
    EXPECT_FALSE(a->m_queuePath);
    EXPECT_EQ(P(a).QueueManagerPtr, nullptr);
    Tick(kDt);
    EXPECT_EQ(P(a).PrimaryCommand, CMD_STOP);
}

// A ship that carries nothing it can unload docks at a starbase's cargo
// line and is let go through the line's exit, which gives no order.
TEST_F(DockingQueue, AShipAtAStarbasesCargoLineDocksAndLeavesByItsExit) {
    auto* base = dynamic_cast<Starbase*>(BuildAt("cargobase.odf", 1, Vector3Zero));
    ASSERT_NE(base, nullptr);
    ResourceTransferInterface* transfer = base->GetTransferInterface();
    ASSERT_TRUE(transfer && transfer->GetInputQueue() && transfer->GetExitQueue());
    Craft* c = ShipAt(20, Vector3(0, 0, -800));
    const CraftProcessServices& s = GetCraftProcessServices();
    void* queue = s.providerQueueOf(*base, *c);
    ASSERT_EQ(queue, static_cast<QueueManager*>(transfer->GetInputQueue()));
    s.queueAdmit(queue, *c);
    EXPECT_EQ(P(c).QueueManagerPtr, queue);
    bool docked = false;
    for (int i = 0; i < 600 && !transfer->GetExitQueue()->Contains(c->GetHandle()); ++i) {
        transfer->Update(kDt);
        docked = docked || transfer->HasDockedShip();
    }
    EXPECT_TRUE(docked) << "the station held it at its dock";
    EXPECT_TRUE(transfer->GetExitQueue()->Contains(c->GetHandle()));
    EXPECT_FALSE(transfer->GetInputQueue()->Contains(c->GetHandle()));
    EXPECT_FALSE(transfer->HasDockedShip());
    EXPECT_EQ(P(c).QueueManagerPtr, static_cast<QueueManager*>(transfer->GetExitQueue()));
    for (int i = 0; i < 200; ++i) transfer->Update(kDt);
    EXPECT_EQ(c->queueStage, 2) << "clear of the station, waiting for its own order";
    EXPECT_TRUE(transfer->GetExitQueue()->CanLeave(*c));
}

TEST_F(DockingQueue, TheRecordRoundTripsAndRefusesMalformedFields) {
    OrientedQueueManager q(m_station, Vector3Zero, Vector3(0, 0, 1), 0);
    Craft* a = ShipAt(20, Vector3(300, 0, -900));
    Craft* b = ShipAt(40, Vector3(-300, 0, -1900));
    q.Add(*a);
    q.Add(*b);
    Run(q, 1.0f);
    const QueueCraftPath pathB = *b->m_queuePath;
    const std::string file = (m_tree.Root() / "queue.sav").string();
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        {
            FileWriterDisk w(file);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(q.Save(w));
        }
        // Loaded over itself: the entries and line come back, and the
        // path the craft lost.
        b->m_queuePath.reset();
        const float length = q.GetLength();
        FileReader r(file);
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        ASSERT_TRUE(q.Load(r));
        ASSERT_EQ(q.GetCount(), 2);
        EXPECT_EQ(q.GetEntries()[1], b->GetHandle());
        EXPECT_FLOAT_EQ(q.GetLength(), length);
        ASSERT_TRUE(b->m_queuePath);
        EXPECT_EQ(b->m_queuePath->t, pathB.t);
        EXPECT_EQ(b->m_queuePath->c[2].x, pathB.c[2].x);
    }
    const struct {
        const char* name;
        std::string text;
    } forged[] = {
        {"a size beyond the bytes left", "old_ptr = 00000001\r\nqueueSize = 100000\r\nhandle = 5\r\n"},
        {"a negative size", "old_ptr = 00000001\r\nqueueSize = -1\r\n"},
        {"a path off its ends",
         "old_ptr = 00000001\r\nqueueSize = 1\r\nhandle = 5\r\nhasPath = 1\r\n"
         "pathCoefficients = 0 0 0 0 0 0 0 0 0 0 0 0\r\npathT = 7\r\n"},
        {"a line length not finite",
         "old_ptr = 00000001\r\nqueueSize = 0\r\nendOffset = 0 0 0\r\nqueueLength = nan\r\n"
         "NebulaInWay = 0\r\n"},
    };
    for (const auto& f : forged) {
        SCOPED_TRACE(f.name);
        LogCapture log;
        OrientedQueueManager copy(m_station, Vector3Zero, Vector3(0, 0, 1), 0);
        FileReader r(f.text.data(), int32_t(f.text.size()));
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        EXPECT_FALSE(copy.Load(r));
        EXPECT_EQ(copy.GetCount(), 0);
    }
}

// A starbase's line that would end in a damaging nebula puts its waiting
// crafts past the cloud, and later arrivals keep that jump (plus 100).
TEST_F(DockingQueue, AStarbasesLineJumpsPastANebulaAndKeepsTheJump) {
    auto* base = dynamic_cast<Starbase*>(BuildAt("homebase.odf", 1, Vector3Zero));
    ASSERT_NE(base, nullptr);
    MiningQueueManager* line = base->GetTransferInterface()->GetInputQueue();
    ASSERT_NE(line, nullptr);
    const auto dot = [](const Vector3& a, const Vector3& b) {
        return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    };
    const Vector3 back = Vector3Normalized(line->GetDirection()) * -1.0f;
    Craft* first = ShipAt(20, Vector3(0, 0, -2000));
    // No craft yet: the entry point is the line's end.
    const Vector3 end = line->GetQueuePosition(*first);
    // The cloud's blobs come the same every time: one far away shows where
    // its first blob sits, so that the second's covers the line's end.
    Terramap& map = GetTerramap();
    map.Set(-5000, -1000, -5000, 5000, 1000, 5000);
    map.playMinX = map.playMinZ = -5000;
    map.playMaxX = map.playMaxZ = 5000;
    map.playMinY = -1000;
    map.playMaxY = 1000;
    Nebula* probe = AsNebula(BuildAt("storm.odf", 0, Vector3(4000, 0, 4000)));
    ASSERT_NE(probe, nullptr);
    probe->GenerateAll(true);
    ASSERT_FALSE(probe->GetBlobs().empty());
    Nebula* storm = AsNebula(BuildAt("storm.odf", 0, end - probe->GetBlobs()[0].centre));
    ASSERT_NE(storm, nullptr);
    storm->GenerateAll(true);
    ASSERT_TRUE(IsPointInNebula(end)) << "the cloud sits on the line's end";

    const Vector3 past = line->GetQueuePosition(*first);
    EXPECT_FALSE(IsPointInNebula(past));
    const double jump = dot(past - end, back);
    EXPECT_GT(jump, 0.0) << "further back along the line";
    // Steps of twice the craft's radius: the first point out of the cloud.
    EXPECT_TRUE(IsPointInNebula(past - back * 40.0f));

    line->Add(*first);
    Craft* second = ShipAt(20, Vector3(0, 0, -2500));
    const Vector3 later = line->GetQueuePosition(*second);
    EXPECT_FALSE(IsPointInNebula(later));
    // The station stands at the origin unturned: its frame is the world's.
    const Vector3 endNow = line->GetEndOffset();
    EXPECT_NEAR(dot(later - endNow, back), jump + 100.0, 1e-2) << "the kept jump";
}

}  // namespace
