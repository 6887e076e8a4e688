// What the craft processes' wiring installs as the game opens, where the
// answer comes from a folder below: the round-due question is the session
// transport's.
#include <gtest/gtest.h>

#include "net/TransportLocal.h"
#include "tactical/CraftProcess.h"

namespace {

TEST(CraftProcessWiring, TheRoundDueQuestionIsTheSessionTransports) {
    const CraftProcessServices saved = GetCraftProcessServices();
    Transport* previous = Transport::GetSessionTransport();
    InstallCraftProcessHooks();
    const CraftProcessServices& s = GetCraftProcessServices();
    ASSERT_NE(s.isRoundDue, nullptr);
    Transport::SetSessionTransport(nullptr);
    EXPECT_FALSE(s.isRoundDue()) << "no session: no round";
    TransportLocal local;
    Transport::SetSessionTransport(&local);
    EXPECT_TRUE(s.isRoundDue()) << "the local transport has a round every cycle";
    Transport::SetSessionTransport(previous);
    GetCraftProcessServices() = saved;
}

}  // namespace
