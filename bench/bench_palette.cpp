// The command palette with 2000 selected crafts: its every-frame Refresh
// and a Layout of its buttons, against a bare loop looking up the same
// handles ("refresh_over_lookup", "layout_over_lookup"); and a group move of
// all 2000 written as orders, against a bare copy of their handles
// ("go_over_copy").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "command/CommandDispatcher.h"
#include "command/OverView.h"
#include "core/LFileSystem.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/AiCmdInfo.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectWiring.h"
#include "services/OdfId.h"

namespace {

// Selects 2000 crafts and measures what the palette does with them. PaletteWorld makes the crafts,
// writes three command files, installs its own file system and loads the commands, and its
// destructor undoes the selection and the file system. One benchmark sets Refresh and layout
// against plain handle lookups. The other issues a move with a RoundBuffer set as current and sets
// it against copying the handles.
constexpr int kCrafts = 2000;

struct PaletteWorld {
    PaletteWorld() {
        // The command records' handle lookups.
        InstallGameObjectHooks();
        crafts = world.Crafts(kCrafts, 1, 50.0f);
        // No transport: the local team is the world team 0.
        for (Craft* c : crafts) {
            c->SetTeam(0);
            handles.push_back(c->GetHandle());
        }
        // The files must exist before the item cache is rebuilt and LoadCommands runs. The list
        // names the three command files written after it.
        std::filesystem::create_directories("odf/commands");
        std::ofstream("odf/commands/allCommands.odf")
            << "commandNames = \"stop.odf\" \"attack.odf\" \"tactics.odf\"\n";
        std::ofstream("odf/commands/stop.odf") << "buttonName = \"stop\"\ncommandName = \"STOP\"\n";
        std::ofstream("odf/commands/attack.odf") << "buttonName = \"attack\"\ncommandName = "
                                                    "\"ATTACK\"\nneedsTarget = true\npreferredPosition = 1\n";
        std::ofstream("odf/commands/tactics.odf")
            << "buttonName = \"tactics\"\ncommandName = \"TACTICS\"\nparam = 1\npreferredPosition = 2\n";
        // The old file system is kept for the destructor, and the cache is rebuilt only once the
        // global points at the new one.
        saved = g_pDataFileSystem;
        data = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = data.get();
        ItemCacheRebuild();
        InstallHudHooks();
        overview = &CreateMainOverview();
        overview->SetSelectionHandles(handles.data(), int32_t(handles.size()));
        GetPopupPalette().LoadCommands();
    }
    // The overview and the palette outlive this object, so they are emptied while the crafts still
    // exist. The global file system is switched back before the data member is freed, and the
    // cache is then rebuilt for the restored one.
    ~PaletteWorld() {
        overview->ClearSelection();
        GetPopupPalette().Unload();
        g_pDataFileSystem = saved;
        ItemCacheRebuild();
    }
    // Returns the number of handles that resolve, which gives the loop a result the caller can
    // keep alive.
    int Lookups() const {
        int found = 0;
        for (EntityHandle h : handles) found += GetEntityPointerManager().Lookup(h) != nullptr;
        return found;
    }

    // Declared first, so it is built before the other members and destroyed after them; crafts
    // holds plain pointers obtained from it.
    BenchCraftWorld world;
    std::vector<Craft*> crafts;
    std::vector<EntityHandle> handles;
    std::unique_ptr<LFileSystem> data;
    LFileSystem* saved = nullptr;
    OverViewImp* overview = nullptr;
};

void BM_PaletteRefreshAndLayout(benchmark::State& state) {
    PaletteWorld w;
    PopupPaletteImp& palette = GetPopupPalette();
    double refresh = 0, layout = 0, lookup = 0;
    int found = 0;
    for (auto _ : state) {
        refresh += TimeNs([&] { palette.Refresh(); });
        // The layout figure includes gathering the selection into a new vector each time, not just
        // placing the buttons.
        layout += TimeNs([&] {
            std::vector<GameObject*> selection;
            palette.CollectSelection(selection, RECEIVER_FLEET);
            palette.Layout(selection, 0.0f, 0.0f);
        });
        lookup += TimeNs([&] { found += w.Lookups(); });
    }
    benchmark::DoNotOptimize(found);
    const double n = double(state.iterations());
    RatioCounters(state, n, "refresh", refresh, "lookup", lookup);
    // RatioCounters handles one pair, so the second ratio is worked out here: 6 ms of layout over
    // 2 ms of lookups gives 3. A zero lookup time gives 0 instead of a division by zero.
    state.counters["layout_over_lookup"] = lookup > 0 ? layout / lookup : 0;
    state.counters["shown"] = palette.CountShownButtons();
}
BENCHMARK(BM_PaletteRefreshAndLayout)->Unit(benchmark::kMicrosecond);

void BM_GroupMoveWritten(benchmark::State& state) {
    PaletteWorld w;
    RoundBuffer round;
    RoundBuffer::SetCurrent(&round);
    double go = 0, copy = 0;
    size_t copied = 0;
    const Vector3 point(100.0f, 0.0f, 100.0f);
    for (auto _ : state) {
        // Each iteration begins the round again, outside the timer, before the move is issued into
        // it.
        round.Begin(0, 0, 0, 0);
        go += TimeNs(
            [&] { GetPopupPalette().IssueCommand(CMD_GO, &point, nullptr, 0, RECEIVER_FLEET, false); });
        // Flushed between the two timers, so this work counts towards neither figure.
        QueuedOrders::Flush();
        copy += TimeNs([&] {
            // The baseline includes the vector's allocation as well as copying its 2000 handles.
            std::vector<uint32_t> handles(w.handles.begin(), w.handles.end());
            copied += handles.size();
            benchmark::DoNotOptimize(handles.data());
        });
    }
    // Cleared because round is a local and the current pointer would outlive it.
    RoundBuffer::SetCurrent(nullptr);
    benchmark::DoNotOptimize(copied);
    RatioCounters(state, double(state.iterations()), "go", go, "copy", copy);
}
BENCHMARK(BM_GroupMoveWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
