/*
 * Checks message delivery through the router: a listener subscribes to a pair of message id and
 * sender, and a post reaches the listeners of exactly that pair in the order they subscribed. A
 * recording listener appends its name to a log shared by the test, so the log shows both who was
 * called and in what order. Optional actions run inside a delivery to unsubscribe, subscribe or
 * post again while the router is still walking its list. The fixture compares the number of
 * channels before and after each test, so every subscription has to be ended by the test that made
 * it.
 */
#include "services/MsgRouter.h"

#include "core/LLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sends the default log source to standard error for the life of the object.
class DefaultLogToStderr {
public:
    DefaultLogToStderr()
        : m_source(LogDefaultSource()), m_enabled(m_source.IsEnabled()), m_flags(m_source.m_flags) {
        // Both are needed for the tests to read messages from standard error: the source must be
        // enabled and have its debug output flag set.
        m_source.SetEnabled(true);
        m_source.m_flags |= LogSource::OUTDBGSTR;
    }
    ~DefaultLogToStderr() {
        m_source.m_flags = m_flags;
        m_source.SetEnabled(m_enabled);
    }

private:
    // Must stay declared before the two saved values, since members are initialised in this order
    // and both are read through it.
    LogSource& m_source;
    bool m_enabled;
    uint32_t m_flags;
};

// Records deliveries as "name" into a shared log; an optional action runs
// inside OnMessage.
class Recorder : public IMsgListener {
public:
    Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    // Everything is recorded before the action runs, so a nested post logs its names after this
    // one. The action comes last because it may end this subscription, after which the node must
    // not be used.
    void OnMessage(MsgListenerListElement* node, void* payload) override {
        m_log.push_back(m_name);
        m_lastNode = node;
        m_lastPayload = payload;
        if (m_action) m_action(node);
    }
    // Remembers a single node, so a recorder can undo only its latest subscription.
    void Subscribe(const MessageId& id, const void* sender) {
        m_node = MsgRouter::GetInstance()->AddListener(id, sender, this);
    }
    void Unsubscribe() {
        MsgRouter::GetInstance()->RemoveListener(m_node, this);
        m_node = nullptr;
    }

    std::string m_name;
    // Refers to the caller's log, which has to outlive the recorder; the fixture's member does so
    // for recorders local to a test.
    std::vector<std::string>& m_log;
    MsgListenerListElement* m_node = nullptr;
    // The node passed to the last delivery. It may be gone by now, so compare it but do not follow
    // it.
    MsgListenerListElement* m_lastNode = nullptr;
    void* m_lastPayload = nullptr;
    std::function<void(MsgListenerListElement*)> m_action;
};

// Counts channels relative to the start of the test, as others may exist in the process. A
// forgotten Unsubscribe shows up as a failure in TearDown.
class MsgRouterTest : public testing::Test {
protected:
    void SetUp() override { m_channelsBefore = MsgRouter::GetChannelCount(); }
    void TearDown() override { EXPECT_EQ(MsgRouter::GetChannelCount(), m_channelsBefore); }

    MsgRouter* m_router = MsgRouter::GetInstance();
    std::vector<std::string> m_log;
    int32_t m_channelsBefore = 0;
};

}  // namespace

// A null sender is a key like any other and not a wildcard: posting for the ship does not reach a
// and b, and posting for null does not reach s. Pairs without listeners, including one with a
// default-made id, deliver nothing.
TEST_F(MsgRouterTest, DeliversToExactPairInSubscriptionOrder) {
    const MessageId hit("MsgRouterTest_Hit");
    const MessageId other("MsgRouterTest_Other");
    int ship = 0;
    Recorder a("a", m_log), b("b", m_log), s("s", m_log);
    a.Subscribe(hit, nullptr);
    b.Subscribe(hit, nullptr);
    s.Subscribe(hit, &ship);
    EXPECT_EQ(a.GetSubscriptionCount(), 1);

    int payload = 7;
    m_router->Post(hit, nullptr, &payload);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b"}));
    // The node handed to OnMessage is the one AddListener returned, so a listener can end its
    // subscription from there.
    EXPECT_EQ(a.m_lastNode, a.m_node);
    EXPECT_EQ(b.m_lastPayload, &payload);

    m_log.clear();
    m_router->Post(hit, &ship, nullptr);  // no catch-all: only the ship's listener
    EXPECT_EQ(m_log, (std::vector<std::string>{"s"}));
    m_log.clear();
    int stranger = 0;
    m_router->Post(hit, &stranger, nullptr);
    m_router->Post(other, nullptr, nullptr);
    m_router->Post(MessageId(), nullptr, nullptr);
    EXPECT_TRUE(m_log.empty());

    a.Unsubscribe();
    b.Unsubscribe();
    s.Unsubscribe();
    EXPECT_EQ(a.GetSubscriptionCount(), 0);
}

// The first subscription creates the channel, later ones for the same pair share it, and removing
// the last one deletes it.
TEST_F(MsgRouterTest, ChannelLivesWhileSomebodyListens) {
    const MessageId id("MsgRouterTest_Life");
    Recorder a("a", m_log), b("b", m_log);
    EXPECT_EQ(m_router->FindChannel(id, nullptr), nullptr);
    a.Subscribe(id, nullptr);
    MsgChannel* channel = m_router->FindChannel(id, nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetRefCount(), 1);  // the list's reference only
    b.Subscribe(id, nullptr);
    EXPECT_EQ(m_router->FindChannel(id, nullptr), channel);
    EXPECT_EQ(MsgRouter::GetChannelCount(), m_channelsBefore + 1);
    a.Unsubscribe();
    EXPECT_EQ(m_router->FindChannel(id, nullptr), channel);
    b.Unsubscribe();
    EXPECT_EQ(m_router->FindChannel(id, nullptr), nullptr);
    // Posting without a channel does nothing and must not create one, or the count in TearDown
    // would differ.
    m_router->Post(id, nullptr, nullptr);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(MsgRouterTest, ListenerRemovingItselfDoesNotStopDelivery) {
    const MessageId id("MsgRouterTest_Self");
    Recorder a("a", m_log), b("b", m_log), c("c", m_log);
    a.Subscribe(id, nullptr);
    b.Subscribe(id, nullptr);
    c.Subscribe(id, nullptr);
    // b leaves in the middle of the walk; c must still be reached in the same pass, and b must be
    // missing from the next.
    b.m_action = [&](MsgListenerListElement*) { b.Unsubscribe(); };
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(b.GetSubscriptionCount(), 0);
    m_log.clear();
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "c"}));
    a.Unsubscribe();
    c.Unsubscribe();
}

// The only listener leaves while Post is still working on the channel. The channel has to last
// until that delivery is done and be gone once Post returns.
TEST_F(MsgRouterTest, ChannelDeletedWithItsLastListenerDuringDelivery) {
    const MessageId id("MsgRouterTest_Last");
    Recorder a("a", m_log);
    a.Subscribe(id, nullptr);
    a.m_action = [&](MsgListenerListElement*) { a.Unsubscribe(); };
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(m_router->FindChannel(id, nullptr), nullptr);
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log.size(), 1u);
}

// Delivery must skip a node removed before its turn, c, and still reach one added meanwhile, d.
// The second post finds d alone.
TEST_F(MsgRouterTest, RemovingOtherSubscriptionsDuringDeliveryIsSafe) {
    const MessageId id("MsgRouterTest_Others");
    Recorder a("a", m_log), b("b", m_log), c("c", m_log), d("d", m_log);
    a.Subscribe(id, nullptr);
    b.Subscribe(id, nullptr);
    c.Subscribe(id, nullptr);
    // b ends everybody's subscription, including the one delivered next;
    // d, appended behind a node not yet visited, is still reached.
    b.m_action = [&](MsgListenerListElement*) {
        a.Unsubscribe();
        c.Unsubscribe();
        b.Unsubscribe();
        // Subscribes after the other three have left, yet d is called in the running pass, so the
        // channel under delivery must still accept listeners.
        d.Subscribe(id, nullptr);
    };
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(a.GetSubscriptionCount() + b.GetSubscriptionCount() + c.GetSubscriptionCount(), 0);
    m_log.clear();
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"d"}));
    d.Unsubscribe();
}

// The outer post calls a, which posts again; the inner pass logs a and b, then a leaves and the
// outer pass goes on to b. That gives a, a, b, b.
TEST_F(MsgRouterTest, NestedPostOnTheSameChannel) {
    const MessageId id("MsgRouterTest_Nested");
    Recorder a("a", m_log), b("b", m_log);
    a.Subscribe(id, nullptr);
    b.Subscribe(id, nullptr);
    int depth = 0;
    a.m_action = [&](MsgListenerListElement*) {
        // Only the first call posts, otherwise a would recurse without end.
        if (depth++ == 0) {
            m_router->Post(id, nullptr, nullptr);
            a.Unsubscribe();  // removed while the outer delivery still runs
        }
    };
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "a", "b", "b"}));
    m_log.clear();
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b"}));
    b.Unsubscribe();
}

// A node may be removed only by the listener it belongs to. A mismatch is logged and changes
// nothing: a stays subscribed and still receives the next post.
TEST_F(MsgRouterTest, RemoveWithTheWrongListenerIsRefused) {
    const MessageId id("MsgRouterTest_Wrong");
    Recorder a("a", m_log), b("b", m_log);
    a.Subscribe(id, nullptr);
    std::string err;
    {
        DefaultLogToStderr toStderr;
        testing::internal::CaptureStderr();
        m_router->RemoveListener(a.m_node, &b);
        // A null node must be tolerated too.
        m_router->RemoveListener(nullptr, &b);
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(err.find("MsgChannel::RemoveListener(): list element points to IMsgListener"),
              std::string::npos)
        << err;
    EXPECT_EQ(a.GetSubscriptionCount(), 1);
    EXPECT_EQ(b.GetSubscriptionCount(), 0);
    m_router->Post(id, nullptr, nullptr);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a"}));
    a.Unsubscribe();
}

// Shutdown runs with a still subscribed, which must produce the warning, and afterwards a fresh
// router has to work: only b hears the post. The child turns its checks into the exit code, 0 for
// success, and the warning is matched against its standard error, so the log is routed there
// first. The old node of a is not removed after the shutdown, since its pool is gone.
TEST(MsgRouterShutdown, WarnsAboutLeftChannelsAndStartsOver) {
    // In a child process: the pools are freed at once.
    EXPECT_EXIT(
        {
            std::vector<std::string> log;
            Recorder a("a", log);
            const MessageId id("MsgRouterTest_Shutdown");
            a.Subscribe(id, nullptr);
            DefaultLogToStderr toStderr;
            MsgRouterShutdown();
            bool ok = MsgRouter::GetChannelCount() == 0 &&
                      MsgRouter::GetInstance()->FindChannel(id, nullptr) == nullptr;
            Recorder b("b", log);
            b.Subscribe(id, nullptr);
            MsgRouter::GetInstance()->Post(id, nullptr, nullptr);
            ok = ok && log == std::vector<std::string>{"b"};
            b.Unsubscribe();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "MsgChannel hash is not empty!");
}
