#include "services/WorldSave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "platform/PlatFiles.h"
#include "services/GameClock.h"
#include "services/SRandom.h"

namespace {

constexpr const char kLoadErrorTitle[] = "Load Game Error";

bool g_loadingWorld = false;

SaveGameServices& Services() { return GetSaveGameServices(); }

void StateChecksum() {
    // ComputeStateChecksum (replay actions): only feeds the synchronisation logs.
    if (Services().computeStateChecksum) Services().computeStateChecksum();
}

}  // namespace

void ShowLoadError(const char* text) {
    LWARN("%s\n", text);
    LMessageBox::Show(text, kLoadErrorTitle, LMessageBox::KIND_OK, nullptr);
}

namespace {

// --- the blocks of this file ---

bool LoadNewPathPlanner(FileReader&) {
    LoadBarStep(LOADBAR_NEBULA_MAP, "Nebula Map");
    // PathPlanner (tactical): a new planner replaces the current one.
    if (Services().replacePathPlanner) Services().replacePathPlanner();
    LoadBarStep(LOADBAR_PATH, "Path");
    LoadBarStep(LOADBAR_WARP_PATH, "Warp Path");
    return true;
}

bool LoadOldPathValues(FileReader& r) {
    float dropped[3];
    return FileReadFloats(r, dropped, sizeof(dropped));
}

// The cycle count goes with the clock: schedules that count cycles (the
// strategic AI's recompute, detection stamps) go on where they were.
bool SaveGameClockBlock(FileWriter& w) {
    return FileWriteFloat(w, GameClockGetTime(), "start_time") &&
           FileWriteInt(w, static_cast<int32_t>(GameCycleCount()), "cycleCount");
}

bool LoadGameClockBlock(FileReader& r) {
    float start = 0.0f;
    if (!FileReadFloat(r, start)) {
        GameClockReset(0.0f);
        return false;
    }
    GameClockReset(start);
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        int32_t cycles = 0;
        if (!FileReadInt(r, cycles)) return false;
        if (cycles < 0) {
            LWARN("LoadWorld(): the game clock's cycle count %d can't be right\n", int(cycles));
            return false;
        }
        GameCycleCountSet(static_cast<uint32_t>(cycles));
    }
    return true;
}

// The lockstep generator's state at the save. No owner saved it, so a loaded
// game drew differently from the one that was saved; the loader keeps it
// until the opening has made its own draws (GameOpenPostLoad).
struct LoadedSyncRandom {
    bool present = false;
    uint32_t state = 1;
    int32_t cursor = 0;
};
LoadedSyncRandom g_loadedSyncRandom;

bool SaveSyncRandomBlock(FileWriter& w) {
    const uint32_t state = g_syncRandom ? g_syncRandom->GetState() : 1u;
    const int32_t cursor = g_syncRandom ? g_syncRandom->GetCursor() : 0;
    return FileWriteHexLong(w, state, "SyncRandomState") && FileWriteInt(w, cursor, "SyncRandomCursor");
}

bool LoadSyncRandomBlock(FileReader& r) {
    uint32_t state = 0;
    int32_t cursor = 0;
    if (!FileReadHexLong(r, state) || !FileReadInt(r, cursor)) return false;
    if (state == 0 || !SRandom::CursorCanBe(cursor)) {
        LWARN("LoadWorld(): lockstep generator state %08x, cursor %d can't be right\n", unsigned(state),
              int(cursor));
        return false;
    }
    g_loadedSyncRandom = {true, state, cursor};
    return true;
}

bool LoadOldText(FileReader& r) {
    char dropped[128];
    return FileReadString(r, dropped, sizeof(dropped));
}

std::vector<WorldBlock> MakeWorldBlocks() {
    constexpr uint32_t SG = WorldBlock::SAVED_GAME_ONLY;
    constexpr uint32_t CK = WorldBlock::CHECKSUM_AFTER;
    constexpr uint32_t FX = WorldBlock::FIXUPS;
    // Entries without functions are filled in by their owners (SetWorldBlock).
    return {
        {"LoadBarTable", 2165, 0, 0, &LoadBarWriteStageTable, &LoadBarReadStageTable},
        // EntityPointerManager (object model): int "EIDHSeq", the next entity
        // id; the loader sets the counter to the value plus 1.
        {"EntityIdSequence", 2134, 0, SG, nullptr, nullptr},
        // Game object model: int "undef_int".
        {"GameObjectValue", 2086, 0, 0, nullptr, nullptr},
        // Game rules: the playable map area, bool "undef_bool" and a second
        // area when it is set.
        {"PlayableArea", 0, 0, 0, nullptr, nullptr},
        // Game rules: the playable box, six floats "playMinX" .. "playMaxZ".
        {"PlayableBox", kSaveFirstPlayableBox, 0, SG, nullptr, nullptr},
        {"PathPlanner", 0, 0, 0, nullptr, &LoadNewPathPlanner},
        {"OldPathValues", 0, 2180, 0, nullptr, &LoadOldPathValues},
        // World features: "BackgroundArt" (100 characters), "BackgroundIntensity".
        {"Background", 0, 0, 0, nullptr, nullptr},
        // World features: "StarfieldOdf" (100), "StarfieldTransform",
        // "StarfieldIntensity", "StarfieldColor".
        {"Starfield", 0, 0, 0, nullptr, nullptr},
        {"GameClock", 0, 0, SG | CK, &SaveGameClockBlock, &LoadGameClockBlock},
        // The lockstep generator: "SyncRandomState" (hex), "SyncRandomCursor".
        {"SyncRandom", kSaveFirstLockstepState, 0, SG, &SaveSyncRandomBlock, &LoadSyncRandomBlock},
        {"OldText", 0, 2181, CK, nullptr, &LoadOldText},
        // Races (rules): "raceName" (128 characters), the local player's race,
        // "unknown" without one; the loader makes it the player's race.
        {"RaceName", 0, 0, CK, nullptr, nullptr},
        // Game object model: "size", then one "[GameObject]" block each.
        {"GameObjects", 0, 0, CK, nullptr, nullptr},
        // Teams (rules): "[Teams]".
        {"Teams", 0, 0, 0, nullptr, nullptr},
        // Races (rules): "captainCursor", "captainRandomState",
        // "captainRandomCursor", "raceCount", then per race "captainCount"
        // and that many "captainName" places in the file's list.
        {"CaptainNames", kSaveFirstLockstepState, 0, SG, nullptr, nullptr},
        // Game object model: each craft's captain and the teams' free
        // numbers, used numbers, named-captain flags and pooled captains.
        {"Captains", kSaveFirstLockstepState, 0, SG, nullptr, nullptr},
        // Game rules: the rule entries ("numEntries").
        {"GameRules", 0, 0, SG | CK, nullptr, nullptr},
        // Mission scripting: the running mission object (SaveSObject / LoadSObject).
        {"MissionScript", 0, 0, CK, nullptr, nullptr},
        // Tactical AI: "[AOIs]", then "[AiPaths]".
        {"AOIs", 0, 0, CK, nullptr, nullptr},
        {"AiPaths", 0, 0, 0, nullptr, nullptr},
        // Command interface: the camera manager.
        {"CameraManager", 2187, 0, 0, nullptr, nullptr},
        {"Fixups", 0, 0, FX, nullptr, nullptr},
        // The live session, saved games only.
        // Network layer: every place's campaign state ("CampaignStates",
        // then "CampaignSlot" and the state's block each); older files hold
        // none and load with the states the transport has.
        {"CampaignStates", kSaveFirstCampaignStates, 0, SG, nullptr, nullptr},
        // Weapons: the ordnance list ("ListSize", "[Ordnance]" items); older
        // files hold none.
        {"Ordnance", kSaveFirstLockstepState, 0, SG, nullptr, nullptr},
        // World features: explosions ("[Explosion]", "ListSize").
        {"Explosions", 0, 0, SG, nullptr, nullptr},
        // Weapons: special-object effects ("EffectListSize").
        {"SpecialObjectEffects", kSaveFirstFullGameState, 0, SG, nullptr, nullptr},
        // Strategic AI: the global AI (the loader creates it first).
        {"GlobalAI", 0, 0, SG, nullptr, nullptr},
        // Weapons: special flags ("SpecialFlagNextHandle").
        {"SpecialFlags", 0, 0, SG, nullptr, nullptr},
        // Game rules: the current game type.
        {"GameType", 0, 0, SG, nullptr, nullptr},
        // Game rules: the game statistics ("GameStatsCount" and the records).
        {"GameStats", kSaveFirstLockstepState, 0, SG, nullptr, nullptr},
        // Mission scripting: "[CCA_Scripts]".
        {"CCAScripts", kSaveFirstFullGameState, 0, SG, nullptr, nullptr},
        // World features: "[Ghosts]".
        {"Ghosts", 0, 0, SG, nullptr, nullptr},
        // World features: craft decals ("numberDecalLists").
        {"CraftDecals", 0, 0, SG, nullptr, nullptr},
        // HUD: the objectives display ("objectivesFile"). Our saves before
        // the full game state hold none.
        {"ObjectivesDisplay", kSaveFirstFullGameState, 0, SG, nullptr, nullptr},
        // Strategic AI: "[AIFleets]".
        {"AIFleets", 0, 0, SG, nullptr, nullptr},
        // Tactical AI: formations ("count", "formationIndex").
        {"Formations", 0, 0, SG, nullptr, nullptr},
        // Tactical AI: trade settings ("m_gollariCanTrade",
        // "m_maraudersCanSteal", "m_marauderPool").
        {"TradeSettings", 0, 0, SG, nullptr, nullptr},
        // Command interface: object trackers ("ObjectTrackerName").
        {"ObjectTrackers", 3017, 0, SG | CK, nullptr, nullptr},
        // Mission scripting: "[ScriptUtils]".
        {"ScriptUtils", 0, 0, 0, nullptr, nullptr},
        {"FixupsAgain", 0, 0, FX, nullptr, nullptr},
    };
}

bool BlockInFile(const WorldBlock& b, int32_t version, bool savedGame) {
    if ((b.flags & WorldBlock::SAVED_GAME_ONLY) && !savedGame) return false;
    if (b.firstVersion != 0 && version < b.firstVersion) return false;
    if (b.beforeVersion != 0 && version >= b.beforeVersion) return false;
    return true;
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(out.data() + at, size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

// The text file of the script handles: the file name's extension replaced
// by ".txt" (a dot in a folder name is left alone).
std::string ScriptHandlesPath(const char* path) {
    std::string out(path);
    size_t nameStart = out.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    const size_t dot = out.find('.', nameStart);
    if (dot != std::string::npos) out.erase(dot);
    out += ".txt";
    return out;
}

bool IsScriptHandleKind(int32_t kind) {
    return kind == ScriptHandleObject::CRAFT || kind == ScriptHandleObject::SCRAP ||
           kind == ScriptHandleObject::WORMHOLE;
}

}  // namespace

SaveGameServices& GetSaveGameServices() {
    static SaveGameServices s_services;
    return s_services;
}

// --- the world ---

std::vector<WorldBlock>& GetWorldBlocks() {
    static std::vector<WorldBlock> s_blocks = MakeWorldBlocks();
    return s_blocks;
}

bool SetWorldBlock(const char* name, WorldBlockSaveFn save, WorldBlockLoadFn load) {
    if (!name) return false;
    for (WorldBlock& b : GetWorldBlocks()) {
        if (std::strcmp(b.name, name) != 0) continue;
        if (b.flags & WorldBlock::FIXUPS) return false;
        b.save = save;
        b.load = load;
        return true;
    }
    return false;
}

bool SaveWorld(FileWriter& w) {
    // Weapons: finished ordnance is dropped before anything is counted or
    // written, alike on every machine.
    if (Services().dropFinishedOrdnance) Services().dropFinishedOrdnance();
    const std::vector<WorldBlock> blocks = GetWorldBlocks();
    for (const WorldBlock& b : blocks) {
        if ((b.flags & WorldBlock::FIXUPS) || b.beforeVersion != 0) continue;
        if ((b.flags & WorldBlock::SAVED_GAME_ONLY) && !w.IsSavedGame()) continue;
        if (b.save && !b.save(w)) {
            LWARN("SaveWorld(): the block %s can't be written\n", b.name);
            return false;
        }
    }
    return true;
}

bool LoadWorld(FileReader& r) {
    struct Flag {
        Flag() { g_loadingWorld = true; }
        ~Flag() { g_loadingWorld = false; }
    } flag;
    const int32_t version = r.GetVersion();
    const bool savedGame = r.IsSavedGame();
    const std::vector<WorldBlock> blocks = GetWorldBlocks();
    for (const WorldBlock& b : blocks) {
        if (b.flags & WorldBlock::FIXUPS) {
            r.ApplyFixups();
            continue;
        }
        if (b.load && BlockInFile(b, version, savedGame) && !b.load(r)) {
            char text[256];
            std::snprintf(text, sizeof(text), "Saved game is damaged:\nits block %s can't be read.", b.name);
            ShowLoadError(text);
            return false;
        }
        if (b.flags & WorldBlock::CHECKSUM_AFTER) StateChecksum();
    }
    return true;
}

bool IsLoadingWorld() { return g_loadingWorld; }

bool TakeLoadedSyncRandom(uint32_t& state, int32_t& cursor) {
    if (!g_loadedSyncRandom.present) return false;
    state = g_loadedSyncRandom.state;
    cursor = g_loadedSyncRandom.cursor;
    g_loadedSyncRandom = {};
    return true;
}

void DropLoadedSyncRandom() { g_loadedSyncRandom = {}; }

bool DryRunWorldSave() {
    FileWriterNull w;
    w.SetBinary(true);
    w.SetSavedGame(true);
    return SaveWorld(w);
}

// --- mission authoring ---

std::string MakeScriptIdentifier(const char* name) {
    std::string id;
    if (!name) name = "";
    const auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(static_cast<unsigned char>(name[0]))) id.push_back('H');
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        id.push_back(isLetter(c) || (c >= '0' && c <= '9') ? char(c) : '_');
    }
    return id;
}

bool ExportScriptHandles(const char* path) {
    if (!path || !*path) return false;
    SaveGameServices& s = Services();
    std::vector<ScriptHandleObject> objects;
    // Game object model: no list, nothing to export.
    if (!s.listScriptObjects || !s.listScriptObjects(objects)) return false;
    std::vector<ScriptHandlePath> paths;
    if (s.listScriptPaths) s.listScriptPaths(paths);

    std::string text = "\t// Map Definitions\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (!IsScriptHandleKind(o.kind)) continue;
        AppendFormat(text, "\t// Handle for %s (%s) object %s\n", o.className.c_str(), o.className2.c_str(),
                     o.name.c_str());
        AppendFormat(text, "\tHandle %s\n\n", MakeScriptIdentifier(o.name.c_str()).c_str());
    }
    text += "\n\n\n\t// Map Object Initialization\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (!IsScriptHandleKind(o.kind)) continue;
        AppendFormat(text, "\t%s = GetHandle( \"%s\" );\n", MakeScriptIdentifier(o.name.c_str()).c_str(),
                     o.name.c_str());
    }
    text += "\n\n\n\t// AI special forces\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (o.kind != ScriptHandleObject::CRAFT || o.team <= 1) continue;
        AppendFormat(text, "\tSetSpecialForcesFlag( %s, true );\n",
                     MakeScriptIdentifier(o.name.c_str()).c_str());
    }
    text += "\n\n\t//\n\t// PATHS\n\t//\n\n";
    for (const ScriptHandlePath& p : paths) {
        if (p.kind == 3 || p.kind == 4) continue;
        AppendFormat(text, "\t// Path: \"%s\" (%d points)\n", p.name.c_str(), int(p.pointCount));
    }

    const std::string out = ScriptHandlesPath(path);
    plat::FileStream stream;
    if (!stream.Open(out.c_str(), "w")) {
        LWARN("ExportScriptHandles(): can't open %s\n", out.c_str());
        return false;
    }
    const bool ok = stream.Write(text.data(), text.size()) == text.size();
    return stream.Close() && ok;
}

// --- loading-bar progress ---

namespace {

struct LoadBarState {
    bool active = false;
    int32_t expected[LoadBarNumTypes] = {};
    int32_t done[LoadBarNumTypes] = {};
    double remaining = 1.0;
    uint32_t lastMs = 0;
};

LoadBarState g_loadBar;

constexpr const char* kStageNames[LoadBarNumTypes] = {
    "LoadBarNebulaMap",  "LoadBarPath",        "LoadBarWarpPath",     "LoadBarGameObjectClass",
    "LoadBarGameObject", "LoadBarAipLoad",     "LoadBarAICreateTeam", "LoadBarSprite",
    "LoadBarDIPostLoad", "LoadBarInputThread",
};
constexpr double kStageWeights[LoadBarNumTypes] = {131.6, 110.2, 66.9,  13.9, 2.9,
                                                   25.9,  48.9,  106.0, 26.2, 57.1};
constexpr int32_t kStageExpected[LoadBarNumTypes] = {1, 1, 1, 140, 344, 91, 9, 3, 0, 1};
// A count read from a file is held to this.
constexpr int32_t kMaxExpected = 1 << 20;

void CloseStage(int32_t stage) { g_loadBar.expected[stage] = g_loadBar.done[stage]; }

}  // namespace

const char* LoadBarStageName(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? kStageNames[stage] : nullptr;
}

void LoadBarBegin() {
    g_loadBar.active = true;
    for (int i = 0; i < LoadBarNumTypes; ++i) {
        g_loadBar.done[i] = 0;
        g_loadBar.expected[i] = kStageExpected[i];
    }
    // Interface: one step per registered display.
    if (Services().registeredDisplayCount)
        g_loadBar.expected[LOADBAR_DI_POST_LOAD] = std::max(0, Services().registeredDisplayCount());
    g_loadBar.remaining = 1.0;
    g_loadBar.lastMs = LTimeMilliseconds();
}

void LoadBarStepV(int32_t stage, const char* format, va_list args) {
    if (!g_loadBar.active || stage < 0 || stage >= LoadBarNumTypes) return;
    char message[256];
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    int32_t* expected = g_loadBar.expected;
    int32_t* done = g_loadBar.done;
    // A stage never runs out of expected work: the bar stays below 100 %.
    if (expected[stage] <= done[stage]) expected[stage] = done[stage] + 1;
    // A stage's first step closes the stages it follows, and those they
    // follow in turn: every stage before it (the game objects' stage runs
    // interleaved with the classes' and closes nothing). Closing only the
    // one before left the computer's profiles and teams open, which no step
    // of this program loads, and held the bar near a third to the end.
    if (done[stage] == 0 && stage != LOADBAR_GAME_OBJECT)
        for (int32_t before = 0; before < stage; ++before) CloseStage(before);
    double work = 0.0;
    for (int i = 0; i < LoadBarNumTypes; ++i) work += double(expected[i] - done[i]) * kStageWeights[i];
    if (work > 0.0) g_loadBar.remaining *= 1.0 - kStageWeights[stage] / work;
    if (g_loadBar.remaining < 0.0) g_loadBar.remaining = 0.0;
    ++done[stage];

    SaveGameServices& s = Services();
    // World rendering: the loading screen with the message.
    if (s.drawLoadingScreen) s.drawLoadingScreen(message);
    const uint32_t now = LTimeMilliseconds();
    // Audio manager and jukebox: the time since the last step.
    if (s.loadingAudioUpdate) s.loadingAudioUpdate(float(now - g_loadBar.lastMs) * 0.001f);
    g_loadBar.lastMs = now;
}

void LoadBarStep(int32_t stage, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LoadBarStepV(stage, format, args);
    va_end(args);
}

void LoadBarMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LoadBarStepV(LOADBAR_SPRITE, format, args);
    va_end(args);
}

float LoadBarGetProgress() { return float(1.0 - g_loadBar.remaining); }

void LoadBarEnd() {
    // Jukebox: its track fades out.
    if (g_loadBar.active && Services().loadingEnded) Services().loadingEnded();
    g_loadBar.active = false;
}

bool LoadBarIsActive() { return g_loadBar.active; }

int32_t LoadBarStageIndex(const char* name) {
    if (!name) return LoadBarNumTypes;
    for (int32_t i = 0; i < LoadBarNumTypes; ++i)
        if (std::strcmp(kStageNames[i], name) == 0) return i;
    return LoadBarNumTypes;
}

bool LoadBarReadStageTable(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Each pair takes at least two entries of a few bytes.
    if (count < 0 || count > r.Remaining() / 8) {
        LWARN("LoadBarReadStageTable(): bad stage count %d\n", int(count));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        int32_t value = 0;
        if (!FileReadStdString(r, name) || !FileReadInt(r, value)) return false;
        const int32_t stage = LoadBarStageIndex(name.c_str());
        if (stage < LoadBarNumTypes) g_loadBar.expected[stage] = std::clamp(value, 0, kMaxExpected);
    }
    return true;
}

bool LoadBarWriteStageTable(FileWriter& w) {
    SaveGameServices& s = Services();
    const int32_t objects = s.gameObjectCount ? s.gameObjectCount() : 0;
    const int32_t classes = s.gameObjectClassCount ? s.gameObjectClassCount() : 0;
    return FileWriteInt(w, 2, "LoadBarSaved") && FileWriteStdString(w, "LoadBarGameObject", "gameObject") &&
           FileWriteInt(w, objects, "gameObjectCount") &&
           FileWriteStdString(w, "LoadBarGameObjectClass", "gameObjectClass") &&
           FileWriteInt(w, classes, "gameObjectClassCount");
}

int32_t LoadBarGetExpected(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? g_loadBar.expected[stage] : 0;
}

int32_t LoadBarGetDone(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? g_loadBar.done[stage] : 0;
}
