// What the program installs at start-up: the saves' profile difficulty and
// the session messages' walk over a team's crafts.
#include <gtest/gtest.h>

#include <vector>

#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "program/ProgramWiring.h"
#include "program/SessionMessages.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"

namespace {

// Checks what InstallProgramHooks leaves in two process-wide tables of function pointers, one for
// saved games and one for session messages. SetUp copies both tables and the profile pointer, puts
// the fixture's own profile in place and only then installs the hooks; TearDown puts all three
// back. The tests call through the installed pointers and look at the effect on that profile, or
// on crafts built from a one-line ship file.
class ProgramWiring : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        m_saveServices = GetSaveGameServices();
        m_sessionServices = GetSessionMessageServices();
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
        InstallProgramHooks();
    }
    void TearDown() override {
        g_pUserProfile = m_savedProfile;
        GetSaveGameServices() = m_saveServices;
        GetSessionMessageServices() = m_sessionServices;
        ObjectWorld::TearDown();
    }
    Craft* Build(int32_t team) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("ship.odf");
        return c ? dynamic_cast<Craft*>(
                       c->BuildObject(Matrix34Identity, team, 0, nullptr, false, 0, 0.0f, 2, -1))
                 : nullptr;
    }
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
    SaveGameServices m_saveServices;
    SessionMessageServices m_sessionServices;
};

TEST_F(ProgramWiring, SavesReadAndRestoreTheProfilesRawDifficulty) {
    const SaveGameServices& s = GetSaveGameServices();
    ASSERT_NE(s.profileDifficulty, nullptr);
    ASSERT_NE(s.setProfileDifficulty, nullptr);
    m_profile.m_game.difficulty = UserProfile::kHardestDifficulty;
    EXPECT_EQ(s.profileDifficulty(), UserProfile::kHardestDifficulty);
    s.setProfileDifficulty(1);
    EXPECT_EQ(m_profile.m_game.difficulty, 1);
    s.setProfileDifficulty(9);  // a damaged file: held to the range
    EXPECT_EQ(m_profile.m_game.difficulty, UserProfile::kHardestDifficulty);
}

// The craft of team 3 must stay out of the walk, and the comparison also fixes the order: a before
// b, as they were built.
TEST_F(ProgramWiring, EveryCraftOfTheTeamIsVisited) {
    Craft* a = Build(2);
    Craft* b = Build(2);
    ASSERT_TRUE(a && b && Build(3));
    ASSERT_NE(GetSessionMessageServices().forEachTeamCraft, nullptr);
    std::vector<Craft*> seen;
    // The callback is a lambda without captures, so the list travels through the context pointer
    // and is cast back inside.
    GetSessionMessageServices().forEachTeamCraft(
        2, [](Craft* c, void* context) { static_cast<std::vector<Craft*>*>(context)->push_back(c); }, &seen);
    EXPECT_EQ(seen, (std::vector<Craft*>{a, b}));
}

}  // namespace
