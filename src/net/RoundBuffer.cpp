/*
 * Builds, checks and executes the byte block that carries one node's orders for one cycle. Begin
 * lays down header and checksum and then drains the waiting queue; Reserve adds later orders, or
 * queues them when they can't go in now. Execute walks the bytes from order to order and sends
 * each down one of three paths: fixed simple orders, flexible orders with a runner, and flexible
 * orders built as objects. No separators stand between orders, so each path must return the exact
 * size it consumed, or the next type byte is read from the wrong place.
 */
#include "net/RoundBuffer.h"

#include "net/NetOrderServices.h"

#include <cstring>

#include "audio/AudioManager.h"
#include "net/Net.h"
#include "net/NetOrder.h"
#include "net/NetOrderSimple.h"
#include "net/QueuedOrders.h"
#include "net/Transport.h"
#include "net/TransportNetwork.h"
#include "net/GameSetup.h"
#include "platform/PlatClock.h"
#include "net/Replay.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"
#include "net/SaveGameFile.h"

static_assert(RoundBuffer::kMaxOrderSize == 498);
static_assert(Transport::kSetGameSpeedOrderSize == NetOrderSimple::kSizes[NETORDER_SETGAMESPEED]);
// Execute reads a checksum as a type byte and four value bytes, so 5 + 5 = 10.
static_assert(RoundBuffer::kBeginLength ==
              RoundBuffer::kHeaderLength + NetOrderSimple::kSizes[NETORDER_CHECKSUM]);

namespace {
// Not owned here; callers must test GetCurrent for null, as ReplayChapterControl::Request does.
RoundBuffer* s_current = nullptr;

bool IsSeatNode(int32_t node) { return node >= 0 && node <= 7; }
}  // namespace

RoundBuffer* RoundBuffer::GetCurrent() { return s_current; }

void RoundBuffer::SetCurrent(RoundBuffer* round) { s_current = round; }

// Each field is masked, so a value too large wraps instead of spilling into its neighbour: rate 64
// packs as 0, and cycle 8388608 as 0. Node 2, cycle 100, rate 5 give 2 + 800 + 335544320 =
// 335545122; GetCycle gets 100 back by shifting right 3 and masking.
uint32_t RoundBuffer::PackHeader(int32_t node, uint32_t cycle, int32_t rate) {
    return (static_cast<uint32_t>(node) & 7u) | ((cycle & 0x7FFFFFu) << 3) |
           ((static_cast<uint32_t>(rate) & 0x3Fu) << 26);
}

uint32_t RoundBuffer::GetHeader() const { return LEGetU32(m_data + 1); }

// Resetting the length is what discards a previous round's orders. Their bytes stay in the buffer,
// but nothing past m_length is executed.
void RoundBuffer::BeginAlone(int32_t node, uint32_t cycle, int32_t rate, uint32_t checksum) {
    m_data[0] = 0;
    LEPutU32(m_data + 1, PackHeader(node, cycle, rate));
    m_length = kHeaderLength;
    NetOrderSimple::Checksum(checksum).Write(m_data + m_length);
    m_length = kBeginLength;
}

// An exact fit is allowed: at length 500, 8 bytes go in and 9 don't. The length grows at once, so
// room left unwritten would be parsed as orders.
uint8_t* RoundBuffer::ReserveHere(int32_t size) {
    if (size <= 0 || m_length + size > kMaxLength) return nullptr;
    uint8_t* room = m_data + m_length;
    m_length += size;
    return room;
}

void RoundBuffer::Begin(int32_t node, uint32_t cycle, int32_t rate, uint32_t checksum) {
    BeginAlone(node, cycle, rate, checksum);

    // Orders queued while the session launched belong to no cycle of the
    // game; everything else waits its turn and is never dropped.
    QueuedOrders::DropPreLaunch();
    while (QueuedOrders::Entry* entry = QueuedOrders::Front()) {
        // Stops at the first order that doesn't fit, without looking for a smaller one behind it,
        // which keeps the order of issue. With 300, 250 and 20 bytes waiting, the first brings the
        // length to 310, the second would make 560, so it and the 20 bytes wait for the next
        // Begin.
        if (m_length + entry->size > kMaxLength) break;
        std::memcpy(m_data + m_length, entry->Bytes(), static_cast<size_t>(entry->size));
        m_length += entry->size;
        LLOG(LOG_NET_DIAG, LOG_LOG, "Removing queued order from queue\n");
        // Popped only after the copy, because the bytes are read through the queue's own entry.
        QueuedOrders::PopFront();
    }
}

uint8_t* RoundBuffer::Reserve(int32_t size) {
    // An order no round can hold would sit at the front of the queue for
    // good and hold back every later order.
    if (size <= 0 || size > kMaxOrderSize) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Refusing net order of %d bytes (at most %d fit a round)\n", size,
             kMaxOrderSize);
        return nullptr;
    }
    Transport* transport = Transport::GetSessionTransport();
    const bool launching = transport && transport->IsLaunching();
    // A new order never overtakes one that waits to be executed.
    if (!transport || launching || m_length + size > kMaxLength || QueuedOrders::GetKeptCount() > 0) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Adding order to queue of queued orders, size %d\n", size);
        // At length 450 an order of 100 bytes is queued, since 550 exceeds 508. A following one of
        // 5 bytes would fit but is queued too, as the kept count is no longer 0. The launching
        // flag goes along so that Begin can drop pre-launch orders and keep the others.
        return QueuedOrders::Add(size, launching);
    }
    uint8_t* room = m_data + m_length;
    m_length += size;
    return room;
}

bool RoundBuffer::StartsWithChecksum(const uint8_t* bytes) {
    return bytes[kHeaderLength] == NETORDER_CHECKSUM;
}

// Does no check of its own: the length must have passed IsAcceptable, as in
// RoundStore::StoreBytes, or the copy and the fill would run outside the buffer.
RoundBuffer::RoundBuffer(Accepted accepted) : m_length(accepted.length) {
    std::memcpy(m_data, accepted.bytes, static_cast<size_t>(m_length));
    std::memset(m_data + m_length, 0, static_cast<size_t>(kMaxLength - m_length));
}

bool RoundBuffer::Assign(const uint8_t* bytes, int32_t length) {
    if (!IsAcceptable(bytes, length)) return false;
    std::memcpy(m_data, bytes, static_cast<size_t>(length));
    m_length = length;
    return true;
}

bool RoundBuffer::IsAcceptable(const uint8_t* bytes, int32_t length) {
    // Must come before the checksum test, which reads byte 5 without knowing the length.
    if (!bytes || length < kBeginLength || length > kMaxLength) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Refusing round of %d bytes (%d to %d)\n", length, kBeginLength,
             kMaxLength);
        return false;
    }
    // Without it the node's checksum would stay 0, which is never compared.
    if (!StartsWithChecksum(bytes)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Refusing round whose first order is of type %d, not the checksum\n",
             int(bytes[kHeaderLength]));
        return false;
    }
    return true;
}

void RoundBuffer::Execute(Transport& transport, int32_t node) {
    if (m_length < kBeginLength || m_length > kMaxLength) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Refusing to execute round of %d bytes for node %d\n", m_length, node);
        return;
    }
    // A skipped round leaves before the recording and before the node's checksum is cleared, so it
    // has no effect at all.
    if (m_data[0] != 0) return;

    // A replay records every executed round, as it is.
    if (g_replayRecorder) Replay::Record(Replay::ActionRound(node, m_data, m_length));

    // Cleared first: the round's own Checksum order sets it again.
    transport.SetNodeChecksum(0, node);

    // Orders take effect as they are reached. When a later one is malformed, the return leaves the
    // earlier ones executed.
    int32_t position = kHeaderLength;
    while (position < m_length) {
        const int32_t left = m_length - position;
        const uint8_t* at = m_data + position;
        const uint8_t type = *at;
        if (type <= NETORDER_TRANSFERUNITS) {
            // The orders every round holds (its checksum) and that a round
            // can be full of are read in place; the rest are parsed whole.
            int32_t size = NetOrderSimple::kSizes[type];
            if (type == NETORDER_CHECKSUM && size <= left) {
                transport.SetNodeChecksum(LEGetU32(at + 1), node);
            } else if (type == NETORDER_SETGAMESPEED && size <= left) {
                // Takes a run of adjacent speed orders in one call. Dividing by the size keeps the
                // look-ahead within the round: were the size 4 with 14 bytes left, at most 3
                // orders would be counted, and the last 2 bytes would be left to the next turn of
                // the loop.
                int32_t count = 1;
                while (count < left / size && at[count * size] == NETORDER_SETGAMESPEED) ++count;
                transport.OnSetGameSpeedOrders(node, at, count);
                size *= count;
            } else {
                NetOrderSimple order;
                // The size Parse returns replaces the table's, and 0 means the order runs past the
                // bytes left.
                size = NetOrderSimple::Parse(at, left, order);
                if (size == 0) {
                    LLOG(LOG_NET_ERR, LOG_ERROR,
                         "Received net order type %d at byte %d that overruns its round of %d bytes "
                         "(cancelling parse)\n",
                         type, position, m_length);
                    return;
                }
                ExecuteSimple(order, transport, node);
            }
            position += size;
            continue;
        }

        NetOrderCursor cursor;
        cursor.InitRead(m_data + position, left);
        // An order with a runner is executed where it stands, with no
        // order object made and destroyed.
        if (const NetOrderRunner run = NetOrderFactory::FindRunner(type)) {
            // The runner starts after the type byte, yet its result must count that byte, because
            // position still points at it. A result of 0 or less ends the round.
            cursor.ReadByte();
            const int32_t read = run(type, cursor, transport, node);
            if (read <= 0) return;
            position += read;
            continue;
        }
        NetOrderFlexible* order = MakeFlexibleNetOrder(cursor);
        if (!order) {
            // A mangled order was reported by the factory.
            if (!cursor.IsOverrun())
                LLOG(LogDefaultSource(), LOG_ERROR,
                     "Oi! Received unrecognised flexible net order type (cancelling parse)\n");
            return;
        }
        // The size the order claims must equal the bytes read for it. If it claimed 12 after
        // reading 10, the next type byte would be taken 2 bytes too late.
        if (cursor.IsOverrun() || order->GetSize() != cursor.GetConsumed()) {
            LLOG(LogDefaultSource(), LOG_ERROR,
                 "Oi! Received mangled flexible net order (cancelling parse)\n");
            delete order;
            return;
        }
        // Fetched before the order is executed and deleted, as position moves on afterwards.
        const int32_t size = order->GetSize();
        order->Execute(transport, node);
        delete order;
        position += size;
    }
}

RoundBufferHooks& GetRoundBufferHooks() {
    static RoundBufferHooks hooks;
    return hooks;
}

void RoundBuffer::ExecuteSimple(const NetOrderSimple& order, Transport& transport, int32_t node) {
    // Checksum and SetGameSpeed are executed in place by Execute.
    switch (order.type) {
        case NETORDER_NODEQUIT:
            transport.OnNodeQuit(node);
            break;
        case NETORDER_PAUSE: {
            // Sound and rumble change only when the state really flips, so a second pause order
            // doesn't pause the audio again. The transport is told of every pause order, and only
            // after the comparison, which needs its state from before this order.
            const bool paused = order.paused != 0;
            if (paused && !transport.IsPaused()) {
                if (AudioManager* audio = GetAudioManager()) audio->Pause();
                if (const auto rumble = GetRoundBufferHooks().pauseRumble) rumble(true);
            } else if (!paused && transport.IsPaused()) {
                if (AudioManager* audio = GetAudioManager()) audio->Unpause();
                if (const auto rumble = GetRoundBufferHooks().pauseRumble) rumble(false);
            }
            transport.OnPauseOrder(node, paused);
            break;
        }
        case NETORDER_SETLATENCY:
            transport.SetLatency(order.value, node);
            break;
        case NETORDER_LATENCYPROBE:
            // The probe's issuer learns how long its orders take to execute.
            if (auto* network = dynamic_cast<TransportNetwork*>(&transport)) {
                // Only the issuer may measure, since the stamp is compared with this machine's
                // clock: stamp 5000 executed at 5120 gives 120 ms.
                const GameSetup* setup = network->GetGameSetup();
                if (setup && setup->GetLocalSlot() == node)
                    network->SetExecutionLatency(int32_t(plat::ClockMilliseconds() - order.stamp));
            }
            break;
        case NETORDER_SKIPCUTSCENE:
            if (IsSeatNode(node) && GetNetOrderServices().skipCutscene)
                GetNetOrderServices().skipCutscene(node);
            break;
        case NETORDER_REPLAYCHAPTER:
            // Execute has already recorded the round that holds this order, so the chapter is
            // recorded after that round. Machines without a recorder ignore the order.
            if (IsSeatNode(node) && g_replayRecorder) {
                if (!Replay::Record(Replay::ActionNewChapter()))
                    LLOG(LOG_NET_ERR, LOG_ERROR, "Replay chapter of node %d was not written\n", node);
                if (GetNetOrderServices().chatMessage)
                    GetNetOrderServices().chatMessage(LocalizedText("REPLAY_CHAPTER_CREATED"));
            }
            break;
        case NETORDER_MULTIPLAYERSAVE:
            if (IsSeatNode(node)) {
                auto* network = dynamic_cast<TransportNetwork*>(&transport);
                // Only a network transport can turn the save id down; on any other the save goes
                // ahead.
                if (network && !network->AcceptMultiplayerSave(order.saveId)) break;
                const std::string path = MakeSaveGamePath(true);
                const int32_t result = SaveGame(path.c_str(), "", SAVEGAME_SAVED_GAME);
                LLOG(LOG_NET_DIAG, LOG_LOG, "Multiplayer save by node %d to %s: %d\n", node, path.c_str(),
                     int(result));
                if (GetNetOrderServices().chatMessage)
                    GetNetOrderServices().chatMessage(LocalizedText("MULTIPLAYER_SAVE"));
            }
            break;
        case NETORDER_DIPLOMACY:
            // The teams check and decide: human seats only, kinds 6..10.
            if (GetNetOrderServices().diplomacy)
                GetNetOrderServices().diplomacy(node, order.kind, order.targetSlot, order.value);
            break;
        case NETORDER_TRANSFERUNITS:
            // The comms panel checks the seats and every craft.
            if (GetNetOrderServices().transferUnits)
                GetNetOrderServices().transferUnits(node, order.status, order.targetSlot, order.handleBytes,
                                                    order.count);
            break;
        // An order without a case does nothing here, and Execute still steps over it by its parsed
        // size.
        default:
            break;
    }
}
