// Message routing: delivers a message (a MessageId and a sender) to every
// listener subscribed to exactly that pair; a subscription to sender null
// hears only messages posted with sender null. Delivery is synchronous.
// Threads: subscription, removal and delivery on the main thread; only the
// channel and node pools lock (one lock each). Presentation state.
#pragma once

#include "core/LLinkedList.h"
#include "services/NamedId.h"

#include <cstdint>

class IMsgListener;
class MsgChannel;

// One subscription: the handle AddListener returns and OnMessage receives.
class MsgListenerListElement : public LLinkedList_ElementBase {
public:
    IMsgListener* GetListener() const { return m_listener; }
    MsgChannel* GetChannel() const { return m_channel; }

private:
    friend class MsgRouter;
    MsgListenerListElement(IMsgListener* listener, MsgChannel* channel)
        : m_listener(listener), m_channel(channel) {}

    IMsgListener* m_listener;  // null once removed during a delivery
    MsgChannel* m_channel;
};

class IMsgListener {
public:
    IMsgListener() = default;
    IMsgListener(const IMsgListener&) = delete;
    IMsgListener& operator=(const IMsgListener&) = delete;
    virtual ~IMsgListener() = default;

    // node is the subscription the message came through.
    virtual void OnMessage(MsgListenerListElement* node, void* payload) = 0;

    // Number of live subscriptions, kept by the router.
    int GetSubscriptionCount() const { return m_subscriptionCount; }

private:
    friend class MsgRouter;
    int m_subscriptionCount = 0;
};

struct MsgChannelKey {
    const NamedId* m_id;
    const void* m_sender;
};

// The listener list of a channel; holds one reference on its channel while it
// is not empty.
class MsgListenerList : public LLinkedList<MsgListenerListElement> {
public:
    explicit MsgListenerList(MsgChannel* channel) : m_channel(channel) {}
    void OnEmpty() override;

private:
    MsgChannel* m_channel;
};

class MsgChannel : public MsgChannelKey {
public:
    const MsgListenerList& GetListeners() const { return m_listeners; }
    int32_t GetRefCount() const { return m_refCount; }

private:
    friend class MsgRouter;
    friend class MsgListenerList;

    MsgChannel(const NamedId* id, const void* sender);

    MsgChannel* m_nextInBucket = nullptr;
    MsgListenerList m_listeners;
    int32_t m_refCount = 1;
    // Deliveries in progress; removals meanwhile only mark their node, so no
    // node a delivery may still reach is freed under it.
    int32_t m_delivering = 0;
    int32_t m_deadNodes = 0;
};

class MsgRouter {
public:
    static MsgRouter* GetInstance();

    // Subscribes listener to (id, sender); returns the subscription handle.
    // Null for an invalid id or a null listener.
    MsgListenerListElement* AddListener(const MessageId& id, const void* sender, IMsgListener* listener);
    // Ends the subscription when node belongs to listener; otherwise logs an
    // error and changes nothing. Safe inside OnMessage, also for other
    // subscriptions of the channel being delivered.
    void RemoveListener(MsgListenerListElement* node, IMsgListener* listener);
    // Calls every listener of (id, sender) in subscription order.
    void Post(const MessageId& id, const void* sender, void* payload);

    // The channel of the pair, or null when nobody listens.
    MsgChannel* FindChannel(const MessageId& id, const void* sender) const;
    // Live channels in the hash.
    static int32_t GetChannelCount();

private:
    friend class MsgListenerList;
    friend void MsgRouterShutdown();

    MsgRouter() = default;
    ~MsgRouter() = default;

    static void ReleaseChannel(MsgChannel* channel);
    static void FreeNode(MsgListenerListElement* node);
};

// Deletes the router; warns when channels are left, then frees both pools at
// once. Every subscription handle still held becomes invalid.
void MsgRouterShutdown();
