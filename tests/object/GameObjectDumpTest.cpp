/*
 * Two objects are made, the whole world is dumped to a text file, and the text is compared with
 * the exact lines expected. The newer object must come first and the older one must end the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ObjectFixture.h"
#include "services/File.h"

namespace {

std::string DumpWorld(const std::filesystem::path& path) {
    {
        // The writer's scope ends before the file is opened for reading, so the text is complete.
        FileWriterDisk w(path.string());
        DebugDumpAllObjects(w);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ObjectWorld, TheDumpListsEveryObjectNewestFirstInItsFixedLines) {
    TestObject* a = Make("testa", "A", 2, Vector3(1.0f, 2.0f, 3.0f));
    // A speed of 4 shows up twice in the m_euler line: as 4.000000 and as its inverse, 1 / 4 =
    // 0.250000.
    a->m_velocity = Vector3(4.0f, 0.0f, 0.0f);
    a->WhoShotMe = 7;
    a->isVisible = 3;
    a->seen = 5;
    Make("testa", "B");
    const std::string text = DumpWorld(m_tree.Root() / "dump.txt");
    // Handles are printed as signed numbers, hence the cast.
    const std::string b = "GAMEOBJECT " +
                          std::to_string(static_cast<int32_t>(GameObject::GetFirst()->GetHandle())) +
                          " testobj B\n";
    ASSERT_EQ(text.rfind(b, 0), 0u) << text;
    const std::string expectA =
        "GAMEOBJECT " + std::to_string(static_cast<int32_t>(a->GetHandle())) +
        " testobj A\n"
        "  pos (1.000000, 2.000000, 3.000000)\n"
        "  m_euler 4.000000, 0.250000, (4.000000, 0.000000, 0.000000)\n"
        "  omega (0.000000, 0.000000, 0.000000)\n"
        "  accel (0.000000, 0.000000, 0.000000)\n"
        "  alpha (0.000000, 0.000000, 0.000000)\n"
        "  team 2 perceived team " +
        std::to_string(a->GetPerceivedTeam()) +
        "\n"
        "  focus entity 0\n"
        "  isVisible 3 seen 5  m_whoShotMe 7 m_who_I_Shot 0 m_when_I_Shot -10000.000000\n"
        "  healthration 1.000000 curhealth 0.000000 maxhealth 0.000000\n"
        "  avoidMe 1\n"
        "  NO ROOT\n"
        "\n";
    EXPECT_NE(text.find(expectA), std::string::npos) << text;
    // Nothing may follow A's block, including its closing blank line.
    EXPECT_EQ(text.size(), text.find(expectA) + expectA.size());
}

}  // namespace
