#include "services/MsgRouter.h"

#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LMemory.h"

#include <cinttypes>
#include <new>

namespace {

constexpr int kBucketCount = 65536;
constexpr int32_t kElementsPerBlock = 25000;

// Bucket heads; the hash and the lists belong to the main thread.
MsgChannel* s_buckets[kBucketCount];
int32_t s_channelCount = 0;
MsgRouter* s_router = nullptr;

// The pools are never destroyed at exit, so a global listener that
// unsubscribes from its destructor still finds them.
LMemoryPool& ChannelPool() {
    static LMemoryPool* pool = new LMemoryPool(int32_t(sizeof(MsgChannel)), kElementsPerBlock);
    return *pool;
}

LMemoryPool& NodePool() {
    static LMemoryPool* pool = new LMemoryPool(int32_t(sizeof(MsgListenerListElement)), kElementsPerBlock);
    return *pool;
}

// The id's value is the address of its stored name text. The sum of two
// addresses piles keys into few buckets; FNV-1a over both values spreads
// them. Nothing follows the buckets' order: a channel's own list decides the
// order of delivery.
uint32_t BucketOf(const NamedId* id, const void* sender) {
    const uint32_t values[2] = {uint32_t(reinterpret_cast<uintptr_t>(id->GetName())),
                                uint32_t(reinterpret_cast<uintptr_t>(sender))};
    uint32_t h = 2166136261u;
    for (uint32_t v : values) {
        for (int k = 0; k < 4; ++k, v >>= 8) h = (h ^ (v & 0xFFu)) * 16777619u;
    }
    return LHashFold(h) & 0xFFFFu;
}

}  // namespace

MsgChannel::MsgChannel(const NamedId* id, const void* sender)
    : MsgChannelKey{id, sender}, m_listeners(this) {}

void MsgListenerList::OnEmpty() { MsgRouter::ReleaseChannel(m_channel); }

MsgRouter* MsgRouter::GetInstance() {
    if (!s_router) s_router = new MsgRouter;
    return s_router;
}

MsgChannel* MsgRouter::FindChannel(const MessageId& id, const void* sender) const {
    const NamedId* key = id.GetId();
    if (!key) return nullptr;
    for (MsgChannel* channel = s_buckets[BucketOf(key, sender)]; channel; channel = channel->m_nextInBucket)
        if (channel->m_id == key && channel->m_sender == sender) return channel;
    return nullptr;
}

int32_t MsgRouter::GetChannelCount() { return s_channelCount; }

void MsgRouter::ReleaseChannel(MsgChannel* channel) {
    if (--channel->m_refCount > 0) return;
    MsgChannel** link = &s_buckets[BucketOf(channel->m_id, channel->m_sender)];
    while (*link && *link != channel) link = &(*link)->m_nextInBucket;
    if (*link) *link = channel->m_nextInBucket;
    --s_channelCount;
    channel->~MsgChannel();
    ChannelPool().Free(channel);
}

void MsgRouter::FreeNode(MsgListenerListElement* node) {
    node->~MsgListenerListElement();
    NodePool().Free(node);
}

MsgListenerListElement* MsgRouter::AddListener(const MessageId& id, const void* sender,
                                               IMsgListener* listener) {
    const NamedId* key = id.GetId();
    if (!key || !listener) return nullptr;
    MsgChannel* channel = FindChannel(id, sender);
    if (channel) {
        ++channel->m_refCount;
    } else {
        channel = new (ChannelPool().Alloc()) MsgChannel(key, sender);
        MsgChannel** link = &s_buckets[BucketOf(key, sender)];
        while (*link) link = &(*link)->m_nextInBucket;
        *link = channel;
        ++s_channelCount;
    }
    if (channel->m_listeners.IsEmpty()) ++channel->m_refCount;
    MsgListenerListElement* node = new (NodePool().Alloc()) MsgListenerListElement(listener, channel);
    channel->m_listeners.Append(node);
    ++listener->m_subscriptionCount;
    ReleaseChannel(channel);
    return node;
}

void MsgRouter::RemoveListener(MsgListenerListElement* node, IMsgListener* listener) {
    IMsgListener* owner = node ? node->m_listener : nullptr;
    if (!node || owner != listener) {
        LERROR("MsgChannel::RemoveListener(): list element points to IMsgListener %" PRIxPTR
               "; expected %" PRIxPTR "!\n",
               reinterpret_cast<uintptr_t>(owner), reinterpret_cast<uintptr_t>(listener));
        return;
    }
    node->m_listener = nullptr;
    --listener->m_subscriptionCount;
    MsgChannel* channel = node->m_channel;
    if (channel->m_delivering > 0) {
        // The delivery sweeps it when it ends.
        ++channel->m_deadNodes;
        return;
    }
    node->Unlink();  // the last one drops the list's reference (may delete the channel)
    FreeNode(node);
}

void MsgRouter::Post(const MessageId& id, const void* sender, void* payload) {
    MsgChannel* channel = FindChannel(id, sender);
    if (!channel) return;
    ++channel->m_refCount;
    ++channel->m_delivering;
    MsgListenerListElement* node = channel->m_listeners.First();
    while (node) {
        // The successor is read first: a listener may end its own subscription.
        MsgListenerListElement* next = MsgListenerList::Next(node);
        if (IMsgListener* listener = node->m_listener) listener->OnMessage(node, payload);
        node = next;
    }
    if (--channel->m_delivering == 0 && channel->m_deadNodes > 0) {
        channel->m_deadNodes = 0;
        node = channel->m_listeners.First();
        while (node) {
            MsgListenerListElement* next = MsgListenerList::Next(node);
            if (!node->m_listener) {
                node->Unlink();
                FreeNode(node);
            }
            node = next;
        }
    }
    ReleaseChannel(channel);
}

void MsgRouterShutdown() {
    delete s_router;
    s_router = nullptr;
    if (s_channelCount > 0) LWARN("MsgChannel::CleanUp(): MsgChannel hash is not empty!\n");
    // Everything goes with the pools; no destructor runs on what is left.
    ChannelPool().FreeAll();
    NodePool().FreeAll();
    for (MsgChannel*& head : s_buckets) head = nullptr;
    s_channelCount = 0;
}
