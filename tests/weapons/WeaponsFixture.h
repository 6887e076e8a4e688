// The object-model world with small sound tables (one sound whose file is
// there, one whose file is not, and groups of them) and the weapon and
// ordnance registries emptied after each test.
#pragma once

#include <fstream>
#include <sstream>

#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "object/ObjectFixture.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponClass.h"

// Gives weapon tests a small data tree on top of ObjectWorld: ExtraFiles supplies the sound
// tables, a derived fixture adds its own records through WeaponFiles, and SetUp loads the tables
// once the base world is open. Records are then looked up by name, and the save and load helpers
// carry objects and shots through a file into a reopened game. WeaponsSourceFile reads a file of
// the data folder whole, and gives an empty string when it can't be opened.
inline std::string WeaponsSourceFile(const char* name) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// TearDown here does not end shots in flight; a fixture that fires them calls OrdnanceShutdown
// before it, as TractorWorld does.
class WeaponsWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        std::vector<std::pair<std::string, std::string>> files = {
            {"dbsound.csv",
             "zap, \"zap.wav\", 1.0, false, 8, 1.0, 1.0, Effects, 0.5\n"
             "gone, \"gone.wav\", 1.0, false, 8, 1.0, 1.0, Effects, 0.5\n"
             "ENDTABLE\n"},
            {"dbmusic.csv", "ENDTABLE\n"},
            {"dbsoundgroups.csv", "whole, [zap]\nbroken, [zap, gone]\nENDTABLE\n"},
            {"sounds/effects/zap.wav", "RIFF"},
        };
        for (const char* h : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
            files.emplace_back(h, WeaponsSourceFile(h));
        // The returned vector lives until the loop ends, so its entries can be moved out instead
        // of copied.
        for (auto& f : WeaponFiles()) files.push_back(std::move(f));
        return files;
    }
    virtual std::vector<std::pair<std::string, std::string>> WeaponFiles() { return {}; }

    void SetUp() override {
        // A fatal failure in the base returns from here, so no sound tables are made for a world
        // that did not open.
        ASSERT_NO_FATAL_FAILURE(ObjectWorld::SetUp());
        RegisterDataTypes();
        // The headers are read once per process, by the first test to get here; later tests reuse
        // what was read.
        static bool s_headers = false;
        if (!s_headers) {
            DbDefHeaders::ReadAllHeaders();
            s_headers = true;
        }
        SoundTablesCreate();
        SoundTablesLoad();
    }
    void TearDown() override {
        // The registries are static and found by name, so a record left here could answer for a
        // file of the same name in the next test.
        ClearWeaponClassRegistries();
        ClearOrdnanceClassRegistries();
        SoundTablesDestroy();
        ObjectWorld::TearDown();
    }
    static OdfId Id(const char* name) {
        OdfId id;
        id.SetName(name);
        return id;
    }
    static WeaponClass* WeaponRecord(const char* name) { return WeaponClass::GetWeaponClass(Id(name)); }

    // The objects and the shots in flight as a saved game writes them.
    bool SaveShotsTo(const std::string& path, bool binary) {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        w.SetBinary(binary);
        // Shots already marked dead are dropped first, so they are not saved. Objects go before
        // shots, the order in which LoadShotsFrom reads them.
        OrdnancePurgeRemoved();
        return SaveAllObjects(w) && OrdnanceSaveAll(w);
    }
    // Into a world opened afresh, as a saved game reads them.
    bool LoadShotsFrom(const std::string& path, bool binary) {
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        if (!GameObject::LoadAllObjects(r)) return false;
        // Handles are fixed up once all objects are read, and the shots come last, when the
        // objects they refer to exist again.
        r.ApplyFixups();
        if (!RestoreAllObjectsAfterLoad(true)) return false;
        return OrdnanceLoadAll(r);
    }
    static OrdnanceClass* OrdnanceRecord(const char* name) { return OrdnanceClass::Find(Id(name)); }

    // A craft of the test's "cruiser.odf" with whole systems and full weapons
    // level (the class range).
    Craft* Cruiser(int32_t team, const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("cruiser.odf");
        EXPECT_NE(c, nullptr);
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
        EXPECT_TRUE(o && o->IsCraft());
        Craft* craft = static_cast<Craft*>(o);
        // Both ends are included, and a system the craft lacks is skipped. The weapons system is
        // used unchecked below, so the test's cruiser.odf has to have one.
        for (int32_t i = SYSTEM_HULL; i <= SYSTEM_WEAPONS; ++i)
            if (ShipSystem* s = craft->GetSystem(i)) s->m_maxHealth = s->m_health = 100.0f;
        craft->GetSystem(SYSTEM_WEAPONS)->m_level = 2000;
        return craft;
    }
};
