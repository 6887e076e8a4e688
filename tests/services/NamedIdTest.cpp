/*
 * Checks the registry that turns a name into one shared id object, so that comparing pointers
 * compares names, and the parent links that IsA climbs. The registry lasts as long as the process,
 * which is why the names here carry a prefix of their own. The cases that shut it down run in a
 * child process and report through its exit code.
 */
#include "services/NamedId.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(NamedId, RegisterOnceFindCaseSensitive) {
    const MessageId fire("NamedIdTest_Fire");
    const MessageId again = GetMessageId("NamedIdTest_Fire");
    EXPECT_EQ(fire, again);
    EXPECT_EQ(fire.GetId(), NamedIdFind("NamedIdTest_Fire"));
    EXPECT_EQ(fire.GetId()->GetParent(), NamedIdFind("Message"));
    EXPECT_EQ(NamedIdFind("namedidtest_fire"), nullptr);
    EXPECT_EQ(NamedIdFind("NamedIdTest_Never"), nullptr);
    EXPECT_EQ(NamedIdFind("NamedIdTest_Never"), nullptr);  // find never makes one
    EXPECT_EQ(NamedIdRegister(nullptr, nullptr), nullptr);
    EXPECT_STREQ(fire.GetName(), "NamedIdTest_Fire");
}

TEST(NamedId, FirstParentWins) {
    const NamedId* a = NamedIdRegister("NamedIdTest_A", nullptr);
    const NamedId* b = NamedIdRegister("NamedIdTest_B", nullptr);
    const NamedId* damage = NamedIdRegister("NamedIdTest_Damage", a);
    // The second registration names b as parent but gets the existing object back. Its parent
    // stays a, so pointers handed out earlier keep their ancestry.
    EXPECT_EQ(NamedIdRegister("NamedIdTest_Damage", b), damage);
    EXPECT_EQ(damage->GetParent(), a);
    EXPECT_TRUE(damage->IsA(a));
    EXPECT_FALSE(damage->IsA(b));
}

TEST(NamedId, IsAFollowsParents) {
    const NamedId* message = MessageRootId();
    const NamedId* ship = NamedIdRegister("NamedIdTest_Ship", message);
    const NamedId* hit = NamedIdRegister("NamedIdTest_Hit", ship);
    EXPECT_TRUE(hit->IsA(message));
    EXPECT_TRUE(hit->IsA(ship));
    // An id counts as its own kind. The relation runs upward from hit through ship to message, so
    // the reverse questions below are false.
    EXPECT_TRUE(hit->IsA(hit));
    EXPECT_FALSE(message->IsA(hit));
    EXPECT_FALSE(ship->IsA(hit));
    EXPECT_FALSE(hit->IsA(nullptr));
    EXPECT_TRUE(NamedId::IsAByName(hit, "Message"));
    EXPECT_TRUE(NamedId::IsAByName(hit, "NamedIdTest_Ship"));
    EXPECT_FALSE(NamedId::IsAByName(hit, "NamedIdTest_Unknown"));
    EXPECT_FALSE(NamedId::IsAByName(nullptr, "Message"));
    EXPECT_TRUE(MessageId(hit).IsA(MessageId(ship)));
}

TEST(NamedId, ShutdownDeletesEveryId) {
    // In a child process: other tests of this binary keep ids alive.
    EXPECT_EXIT(
        {
            NamedIdRegister("NamedIdTest_Gone", nullptr);
            NamedIdShutdown();
            const bool gone = NamedIdFind("NamedIdTest_Gone") == nullptr && NamedIdFind("Message") == nullptr;
            // The registry comes back on the next registration.
            const bool back = NamedIdRegister("NamedIdTest_Back", nullptr) == NamedIdFind("NamedIdTest_Back");
            std::exit(gone && back ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Holds an id from construction on, so an instance made before a shutdown refers to an object that
// the shutdown deletes.
struct NamedIdTestIds {
    MessageId fire{"NamedIdTest_HeldFire"};
};

TEST(NamedId, HeldIdsAreMadeAgainAfterAShutdown) {
    // The second CurrentIds call must return a newly built set. An old one would still hold the
    // deleted id and could not equal fresh.
    EXPECT_EXIT(
        {
            const bool first = CurrentIds<NamedIdTestIds>().fire == MessageId("NamedIdTest_HeldFire");
            NamedIdShutdown();
            // The ids of a rebuilt table, as a program opened again makes them.
            const MessageId fresh("NamedIdTest_HeldFire");
            const bool again = CurrentIds<NamedIdTestIds>().fire == fresh && fresh.IsValid();
            std::exit(first && again ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
