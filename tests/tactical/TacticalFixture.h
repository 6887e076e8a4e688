// Stand-ins for the game objects the command vote and the handle helpers
// look at, installed in the tactical hook table for one test; and a round
// trip of save-file entries through a temporary file in text or binary form.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"
#include "net/TacticalServices.h"

// Passed about as a GameObject pointer by cast alone, so nothing but the hooks below may look
// inside one.
struct FakeObject {
    uint32_t handle = 0;
    int32_t team = 1;
    bool gameObject = true;
    bool craft = true;
    bool dead = false;
    bool selected = false;
    int32_t defaultWord = 0;  // its own default command word
};

// Installs its hooks on construction and puts the old table back on destruction. The hooks find
// the world through one static pointer, so only one may exist at a time.
class FakeWorld {
public:
    FakeWorld() {
        // Copied before any hook is replaced; hooks not set below keep what they had.
        m_saved = GetTacticalServices();
        s_current = this;
        TacticalServices& s = GetTacticalServices();
        s.lookup = [](uint32_t h) -> GameObject* {
            auto it = s_current->objects.find(h);
            // An unknown handle gives null, the answer for an object that is gone.
            return it == s_current->objects.end() ? nullptr : reinterpret_cast<GameObject*>(&it->second);
        };
        s.handleOf = [](const GameObject* o) { return Of(o).handle; };
        s.isGameObject = [](const GameObject* o) { return Of(o).gameObject; };
        s.isCraft = [](const GameObject* o) { return Of(o).craft; };
        s.isDead = [](const GameObject* o) { return Of(o).dead; };
        s.teamOf = [](const GameObject* o) { return Of(o).team; };
        s.isSelected = [](const GameObject* o) { return Of(o).selected; };
        // The answer depends on the unit alone; mode and target are ignored, so a test fixes each
        // unit's vote through Add.
        s.defaultCommandForObject = [](GameObject* u, const ModeInfo&, GameObject*) {
            return Of(u).defaultWord;
        };
        s.defaultCommandForPoint = [](GameObject* u, const ModeInfo&, const Vector3&) {
            return Of(u).defaultWord;
        };
        s.currentMode = [] { return s_current->mode; };
        s.currentSelection = [](std::vector<uint32_t>& out) { out = s_current->selection; };
        s.localPlayerTeam = [] { return s_current->localTeam; };
    }
    ~FakeWorld() {
        GetTacticalServices() = m_saved;
        s_current = nullptr;
    }
    // A copy's destructor would restore the table and clear the pointer while the first world was
    // still in use.
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    FakeObject& Add(uint32_t handle, int32_t team, int32_t defaultWord) {
        // Adding a handle again reuses its entry and keeps flags such as dead. The returned
        // reference stays valid for setting more flags.
        FakeObject& o = objects[handle];
        o.handle = handle;
        o.team = team;
        o.defaultWord = defaultWord;
        return o;
    }
    // Throws for an unknown handle, unlike the lookup hook.
    GameObject* Ptr(uint32_t handle) { return reinterpret_cast<GameObject*>(&objects.at(handle)); }

    // A map keeps its entries in place when others are added, so pointers already handed out stay
    // good.
    std::map<uint32_t, FakeObject> objects;
    std::vector<uint32_t> selection;
    ModeInfo mode;
    int32_t localTeam = 1;

private:
    // Undoes the cast; the pointer must not be null.
    static const FakeObject& Of(const GameObject* o) { return *reinterpret_cast<const FakeObject*>(o); }
    static inline FakeWorld* s_current = nullptr;
    TacticalServices m_saved;
};

// Writes with write into a file of the given form, then reads it back with
// read; version and saved-game flag go to both sides.
inline void RoundTrip(bool binary, bool savedGame, int32_t version,
                      const std::function<bool(FileWriter&)>& write,
                      const std::function<void(FileReader&)>& read) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterized tests contain slashes, which would be read as directories. The
    // process id keeps parallel runs apart.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("palisade_tactical_" + std::to_string(::getpid()) + "_" + name))
                                 .string();
    {
        FileWriterDisk w(path);
        // A failed ASSERT ends this function but not the test that called it.
        ASSERT_FALSE(w.IsFailed());
        w.SetBinary(binary);
        w.SetSavedGame(savedGame);
        ASSERT_TRUE(write(w));
    }
    {
        // The writer's block has ended by now, so the file is opened by one side at a time.
        FileReader r(path);
        ASSERT_FALSE(r.IsFailed());
        r.SetBinary(binary);
        r.SetSavedGame(savedGame);
        r.SetVersion(version);
        read(r);
    }
    std::filesystem::remove(path);
}
