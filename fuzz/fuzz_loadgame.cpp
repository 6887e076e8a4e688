// Random bytes as a saved game, with the game-object blocks and the starter
// ship classes installed: LoadGame refuses them cleanly or loads them, never
// crashes or reads outside its buffers; a file it accepts saves to one that
// loads to the same objects' dump. The corpus is seeded with a text and a
// binary save of one ship of every starter class, with shots of every
// starter ordnance kind in flight between two of them and AI fleets of
// every kind holding the ships, a computer team whose scheduler holds a
// squad, and the campaign states of two places (points and a fleet).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LMessageBox.h"
#include "hud/ObjectivesDisplay.h"
#include "net/PlaceCampaignStates.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/ParameterDB.h"
#include "services/DamageInfo.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "object/GameFeature.h"
#include "object/WeaponSystem.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIFleetWiring.h"
#include "strategy/StrategyWiring.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

namespace {

int QuietBox(const char*, const char*, int, void*) { return LMessageBox::RESULT_OK; }

std::string s_folder;
// The skirmish transport the loads give the places' campaign states to.
TransportLocalInstantAction* s_transport = nullptr;
constexpr float kSeedPoints = 1234.0f;

void OpenWorld() {
    delete g_syncRandom;
    g_syncRandom = new SRandom(25, false);
    GameFeaturesGameOpenPreLoad();
    GameFeaturesGameOpenPostLoad();
}

void CloseWorld() {
    DestroyGlobalAI();
    ShutDownAIFleetSystem();
    OrdnanceShutdown();
    GameFeaturesGameClosePre();
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
    delete g_syncRandom;
    g_syncRandom = nullptr;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string Dump() {
    const std::string path = s_folder + "/dump.txt";
    {
        FileWriterDisk out(path);
        out.SetBinary(false);
        DebugDumpAllObjects(out);
    }
    return ReadFile(path);
}

// One ship of every starter class, saved in both forms into the corpus.
void WriteSeeds(const std::string& corpus) {
    OpenWorld();
    int32_t i = 0;
    for (GameObjectClass* c : GameObjectClass::GetClassList()) {
        if (!c->IsCraftClass()) continue;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(100.0f * float(i), 0.0f, -50.0f * float(i)));
        if (GameObject* o = c->BuildObject(t, 1 + i % 3, 0, nullptr, false, 0, 0.0f, 2, -1)) {
            o->m_velocity = Vector3(1.0f, 0.0f, 2.0f);
            o->SetCommand(AiCmdInfo(CMD_GO, Vector3(5.0f, 0.0f, 5.0f), 0, false));
        }
        ++i;
    }
    // Shots in flight: the first craft carries the starter weapons and has
    // fired each at the second; a mine waits between them.
    std::vector<Craft*> crafts = Craft::GetCraftList();
    if (crafts.size() >= 2) {
        Craft* a = crafts[0];
        Craft* b = crafts[1];
        b->ChangeTeam(a->GetTeam() == 1 ? 2 : 1);
        if (WeaponSystem* ws = a->GetWeaponSystem()) {
            for (const char* file :
                 {"concord_vorlance.odf", "skarn_pulse.odf", "concord_vexon.odf", "skarn_kelvoron.odf"}) {
                OdfId id;
                id.SetName(file);
                WeaponClass* record = WeaponClass::GetWeaponClass(id);
                if (!record || !record->m_ordnanceClass) continue;
                Weapon* w = record->NewWeapon(a, {});
                ws->m_weapons.push_back(w);
                Matrix34 t;
                Matrix34LookDirection(t, a->GetTransformPosition(),
                                      b->GetTransformPosition() - a->GetTransformPosition());
                if (Ordnance* shot = record->m_ordnanceClass->Fire(nullptr, t, w, false)) {
                    shot->SetTarget(b->GetHandle());
                    shot->InitDamage(b, nullptr, false);
                    shot->SetImpactInfo(ImpactRecord{});
                }
            }
            OdfId mine;
            mine.SetName("concord_mine.odf");
            if (OrdnanceClass* c = OrdnanceClass::Find(mine); c && !ws->m_weapons.empty()) {
                Matrix34 t = Matrix34Identity;
                t.SetRow(3, (a->GetTransformPosition() + b->GetTransformPosition()) * 0.5f);
                c->Fire(nullptr, t, ws->m_weapons.back(), false);
            }
        }
        if (WeaponSystem* ws = a->GetWeaponSystem()) ws->m_beamsFiring = true;
        WeaponsAndOrdnanceStep(0.1f);
    }
    // A fleet of every kind, mid-stage, over the ships.
    AIFleetFactory* kinds[] = {&StrikeForceFleetFactory(), &AttackFleetFactory(),  &DefendFleetFactory(),
                               &EscortFleetFactory(),      &ExploreFleetFactory(), &MoveFleetFactory()};
    for (size_t k = 0; k < crafts.size(); ++k) {
        AIFleet* fleet = kinds[k % 6]->Create();
        fleet->AddShip(crafts[k]->GetHandle());
        fleet->SetTarget(crafts[0]->GetHandle());
        fleet->SetDestination(500.0f, 0.0f, 500.0f);
        fleet->Update(0.1f);
    }
    // A computer team: its record ends with the scheduler's, which now
    // holds a squad for the team's craft.
    CreateGlobalAI();
    if (AI_Team* team = GetGlobalAI()->GetTeam(2); team && !crafts.empty()) {
        team->AIControlled = true;
        crafts.back()->ChangeTeam(2);
        team->AddUnit(crafts.back()->GetHandle());
    }
    // The objectives panel's record: an XML file with a completed objective.
    LoadObjectivesXml("VXP_DEATHMATCH_Objectives.xml");
    GetObjectivesDisplay().SetObjectiveComplete(0, true, true);
    // The places' campaign states: the player's points and a ship, a
    // computer place's points.
    for (const int32_t slot : {0, 1}) {
        auto* state = new CampaignState;
        state->SetTeam(slot + 1);
        state->SetCommandPoints(kSeedPoints + float(slot));
        if (slot == 0 && !crafts.empty()) {
            auto* ship = new FleetObject;
            ship->SetPrjID(crafts[0]->GetClass().GetOdfId());
            ship->SetValue(500.0f);
            if (state->GetFleet().Add(ship) < 0) delete ship;
        }
        s_transport->SetSlotCampaignState(slot, state);
    }
    for (const int text : {1, 0}) {
        cfg_LoadSaveText = text;
        const std::string seed = corpus + (text ? "/starter_text.sav" : "/starter_binary.sav");
        SaveGame(seed.c_str(), "seed", SAVEGAME_SAVED_GAME);
    }
    cfg_LoadSaveText = 0;
    CloseWorld();
    // The seeds load, read from the save folder as the fuzzed files are:
    // the fuzzing starts from files the game accepts. The text seed with
    // one squad cut out of a scheduler's record is refused.
    const std::string text = ReadFile(corpus + "/starter_text.sav");
    const size_t scheduler = text.find("[Scheduler]");
    const size_t squad = scheduler == std::string::npos ? scheduler : text.find("[Squad]", scheduler);
    const size_t next = squad == std::string::npos ? squad : text.find("[Squad]", squad + 1);
    if (next == std::string::npos) {
        std::fprintf(stderr, "fuzz_loadgame: the text seed holds no scheduler with two squads\n");
        std::abort();
    }
    const std::string cut = text.substr(0, squad) + text.substr(next);
    WriteFile(corpus + "/starter_text_cut_scheduler.sav", cut);
    // A count of nine campaign states, one more than the places.
    const size_t states = text.find("CampaignStates");
    const size_t countLine = states == std::string::npos ? states : text.find('\n', states);
    const size_t countEnd = countLine == std::string::npos ? countLine : text.find('\r', countLine);
    if (countEnd == std::string::npos) {
        std::fprintf(stderr, "fuzz_loadgame: the text seed holds no campaign states\n");
        std::abort();
    }
    const std::string nine = text.substr(0, countLine + 1) + "9" + text.substr(countEnd);
    const struct {
        std::string bytes;
        bool loads;
        const char* name;
    } checks[] = {{text, true, "the text seed"},
                  {ReadFile(corpus + "/starter_binary.sav"), true, "the binary seed"},
                  {cut, false, "the cut scheduler record"},
                  {nine, false, "nine campaign states"}};
    const std::string path = s_folder + "/seed.sav";
    for (const auto& check : checks) {
        WriteFile(path, check.bytes);
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
            s_transport->SetSlotCampaignState(slot, nullptr);
        OpenWorld();
        const bool loaded = LoadGame(path.c_str()).ok && GameObject::GetObjectCount() > 1;
        CloseWorld();
        // The seeds give both places their states back.
        const CampaignState* player = s_transport->GetTeamCampaignState(1);
        const CampaignState* computer = s_transport->GetTeamCampaignState(2);
        if (loaded &&
            (!player || player->GetCommandPoints() != kSeedPoints || player->GetFleet().Count() != 1 ||
             !computer || computer->GetCommandPoints() != kSeedPoints + 1.0f)) {
            std::fprintf(stderr, "fuzz_loadgame: %s loads without the places' campaign states\n", check.name);
            std::abort();
        }
        if (loaded != check.loads) {
            std::fprintf(stderr, "fuzz_loadgame: %s %s\n", check.name,
                         loaded ? "was accepted" : "does not load");
            std::abort();
        }
    }
}

void Setup(std::string corpus) {
    // The corpus folder is named relative to where the fuzzer started.
    if (!corpus.empty()) {
        char* full = realpath(corpus.c_str(), nullptr);
        corpus = full ? full : "";
        std::free(full);
    }
    char folder[] = "/tmp/palisade_fuzz_loadgame_XXXXXX";
    const char* made = mkdtemp(folder);
    s_folder = made ? made : "/tmp";
    g_saveFolderPath.Set(s_folder.c_str());
    LMessageBox::SetBoxFunction(&QuietBox);
    // The starter data: its races and ship classes (no models headless),
    // read from the data folder; the fuzzer goes on where it started.
    char started[4096];
    if (getcwd(started, sizeof(started)) && chdir(PALISADE_SOURCE_DIR "/data") == 0) {
        g_pDataFileSystem = new LFileSystem("");
        g_bUsePackFile = 0;
        ItemCacheRebuild();
        OpenRaces();
        InstallGameObjectHooks();
        InstallWeaponHooks();
        InstallFleetHooks();
        InstallTerramapHooks();
        InstallAIHooks();
        InstallStrategyHooks();
        SetWorldBlock("ObjectivesDisplay", &SaveObjectivesBlock, &LoadObjectivesBlock);
        SetWorldBlock("CampaignStates", &SaveCampaignStatesBlock, &LoadCampaignStatesBlock);
        s_transport = new TransportLocalInstantAction();
        s_transport->CreateGameSetup(true, 0, 0);
        Transport::SetSessionTransport(s_transport);
        LoadShipClasses();
        if (!corpus.empty()) WriteSeeds(corpus);
        if (chdir(started) != 0) std::abort();
    }
    // What the set-up made goes before the program's statics do.
    std::atexit([] {
        Transport::SetSessionTransport(nullptr);
        delete s_transport;
        s_transport = nullptr;
        ClearWeaponClassRegistries();
        ClearOrdnanceClassRegistries();
        GameObjectClass::DeleteAllClassRecords();
        CloseRaces();
        ItemCacheClear();
        delete g_pDataFileSystem;
        g_pDataFileSystem = nullptr;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The first argument that is not an option names the corpus folder.
    const char* corpus = nullptr;
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-') {
            corpus = (*argv)[i];
            break;
        }
    Setup(corpus ? corpus : "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = s_folder + "/fuzz.sav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    OpenWorld();
    const LoadGameResult loaded = LoadGame(path.c_str());
    if (!loaded.ok || GameObject::GetObjectCount() == 0) {
        CloseWorld();
        return 0;
    }
    // What was accepted saves again and loads to the same objects.
    const std::string before = Dump();
    const std::string again = s_folder + "/again.sav";
    const int32_t kind = loaded.savedGame ? SAVEGAME_SAVED_GAME : SAVEGAME_MISSION;
    if (SaveGame(again.c_str(), "again", kind) != SAVEGAME_OK) {
        CloseWorld();
        return 0;
    }
    CloseWorld();
    OpenWorld();
    const LoadGameResult reloaded = LoadGame(again.c_str());
    const std::string after = Dump();
    // Loaded state must stand damage: each craft takes a hit of every kind,
    // aimed and not, then a cycle runs.
    if (reloaded.ok) {
        const std::vector<Craft*> crafts = Craft::GetCraftList();
        for (Craft* c : crafts) {
            for (int32_t kind = 0; kind < 3; ++kind) {
                DamageInfo d;
                d.m_amount = 50.0f;
                d.m_kind = kind;
                d.m_aimMode = kind == 2 ? 2 : 0;
                d.m_system = kind;
                c->TakeDamage(d, nullptr, 0);
            }
        }
        GameObject::BeginCycleAll(0.1f);
        GameObject::SimulateAll(0.1f);
        GameObject::EndCycleAll(0.1f);
    }
    CloseWorld();
    if (!reloaded.ok || after != before) {
        std::fprintf(stderr, "an accepted save did not load back to the same objects\n");
        std::abort();
    }
    return 0;
}
