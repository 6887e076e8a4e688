// The set-up session of a network game: the host's hello handling and
// set-up exchange, the joiner's handshake, fleet packets, slot change
// requests, kicks, quits and lost nodes before the launch.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "net/AssetChecksums.h"
#include "net/FileTransfer.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/SetupPacket.h"
#include "net/TransportNetwork.h"
#include "platform/PlatClock.h"
#include "platform/PlatHash.h"
#include "services/CampaignState.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"

namespace NetPacket {

// Accepts a name of 1 to kMaxNameChars bytes, each from space (0x20) to tilde (0x7E). Null fails.
// WriteHello and ReadHello both call it, so the two ends keep the same rule. The cast to uint8_t
// makes bytes above 0x7F fail the upper bound instead of comparing as negative numbers.
bool IsGoodPlayerName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n < 1 || n > size_t(kMaxNameChars)) return false;
    for (size_t i = 0; i < n; ++i)
        if (uint8_t(name[i]) < 0x20 || uint8_t(name[i]) > 0x7E) return false;
    return true;
}

// Layout: type at 0, four connection words from 1, id count at 17, voice at 21, slot value at 22,
// name size with terminator at 26, name at 30, then the proof with its terminator. With the name
// "Ann" and no proof, n is 4 and the result is 30 + 4 + 0 + 1 = 35 bytes. A bad name or an
// overlong proof returns 0 and leaves the buffer untouched.
int32_t WriteHello(uint8_t* out, const Hello& hello) {
    if (!IsGoodPlayerName(hello.name.c_str()) || hello.proof.size() > size_t(kMaxProofChars)) return 0;
    out[0] = HELLO;
    for (int32_t i = 0; i < 4; ++i) PutU32(out + 1 + 4 * i, uint32_t(hello.connection[i]));
    PutU32(out + 17, uint32_t(hello.odfIdCount));
    out[21] = hello.voice;
    PutU32(out + 22, uint32_t(hello.slotValue));
    const int32_t n = int32_t(hello.name.size()) + 1;
    PutU32(out + 26, uint32_t(n));
    std::memcpy(out + 30, hello.name.c_str(), size_t(n));
    std::memcpy(out + 30 + n, hello.proof.c_str(), hello.proof.size() + 1);
    return 30 + n + int32_t(hello.proof.size()) + 1;
}

// Parses what WriteHello writes. The caller's hello changes only when the whole packet has passed;
// on false it keeps its old contents.
bool ReadHello(const uint8_t* packet, int32_t length, Hello& hello) {
    if (!packet || length < kHelloFixed + 1 || length > kMaxLength || packet[0] != HELLO) return false;
    // Read as unsigned, so that a size with its top bit set fails the upper bound below rather
    // than passing as negative.
    const uint32_t n = GetU32(packet + 26);
    // The name and its terminator, then at least the proof's terminator.
    if (n < 2 || n > uint32_t(kMaxNameChars) + 1 || 30 + int64_t(n) + 1 > length) return false;
    const char* name = reinterpret_cast<const char*>(packet + 30);
    // The order matters: finding the terminator at n - 1 first keeps strlen inside the packet.
    // Comparing the lengths then refuses a name with a zero byte in its middle.
    if (name[n - 1] != '\0' || std::strlen(name) != n - 1 || !IsGoodPlayerName(name)) return false;
    const char* proof = reinterpret_cast<const char*>(packet + 30 + n);
    // The proof is whatever follows the name, less its terminator: 35 bytes with n = 4 leave 35 -
    // 30 - 4 - 1 = 0 characters. As its terminator must be the packet's last byte, extra bytes at
    // the end make the hello fail.
    const size_t proofChars = size_t(length) - 30 - n - 1;
    if (proof[proofChars] != '\0' || std::strlen(proof) != proofChars) return false;
    // A proof is either absent or of full length; a shortened one is malformed, not merely wrong.
    if (proofChars != 0 && proofChars != size_t(kMaxProofChars)) return false;
    for (size_t i = 0; i < proofChars; ++i)
        if (!std::isxdigit(uint8_t(proof[i]))) return false;
    Hello h;
    for (int32_t i = 0; i < 4; ++i) h.connection[i] = int32_t(GetU32(packet + 1 + 4 * i));
    h.odfIdCount = int32_t(GetU32(packet + 17));
    h.voice = packet[21];
    h.slotValue = int32_t(GetU32(packet + 22));
    h.name = name;
    h.proof = proof;
    hello = std::move(h);
    return true;
}

// The lower-cased password is hashed into a key, and that key hashes the session nonce with the
// joiner's id, so the password itself never goes into the hello. Joiner and host must feed in the
// same three values: BeginSetup uses its m_localAddress, HandleHello the address the hello came
// from. An empty password and a failed hash both give an empty string.
std::string HelloPasswordProof(const std::string& password, const uint8_t (&nonce)[16], uint32_t joinerId) {
    if (password.empty()) return std::string();
    std::string lower = password;
    // Passwords therefore match without regard to case. The cast is needed because tolower is
    // undefined for negative char values.
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    uint8_t key[plat::kHashBytes];
    if (!plat::Blake2b(nullptr, 0, reinterpret_cast<const uint8_t*>(lower.data()), lower.size(), key))
        return std::string();
    // 16 bytes of nonce and 4 of id. Changing either changes the proof, so one made for another
    // session or another node does not match.
    uint8_t data[20];
    std::memcpy(data, nonce, 16);
    PutU32(data + 16, joinerId);
    uint8_t digest[plat::kHashBytes];
    if (!plat::Blake2b(key, sizeof key, data, sizeof data, digest)) return std::string();
    std::string hex;
    char two[3];
    // Two lower-case digits a byte. The text must come to kMaxProofChars characters, as ReadHello
    // takes no other length but zero.
    for (uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", unsigned(b));
        hex += two;
    }
    return hex;
}

// One type byte and the four-byte reason; the buffer needs five bytes, and HandleRefusal drops a
// packet of another length.
int32_t WriteRefusal(uint8_t* out, int32_t reason) {
    out[0] = REFUSAL;
    PutU32(out + 1, uint32_t(reason));
    return 5;
}

// Turns a refusal reason into the outcome kind for the front end: reason 4, the bad password,
// gives 46, and reason 7, the kick, gives 54. A reason outside 0..7 gives 45 instead of reading
// past the table.
int32_t RefusalOutcome(int32_t reason) {
    static const int32_t kOutcomes[8] = {51, 50, 53, 48, 46, 47, 49, 54};
    return reason >= 0 && reason < 8 ? kOutcomes[reason] : 45;
}

}  // namespace NetPacket

namespace {

// Indexed by refusal reason, in the same order as kOutcomes in RefusalOutcome; a new reason needs
// an entry in both and a wider range check in HandleRefusal.
const char* const kRefusalLines[8] = {
    "Join failed because game already launched",
    "Join failed because game is locked",
    "Join failed because the game was full",
    "Join failed because I fail to meet ping requirements",
    "Join failed because password was bad or not supplied",
    "Join failed because your username is already being used by another player",
    "Join failed because the prjids counts do not match",
    "I was kicked from the game set up",
};

}  // namespace

bool TransportNetwork::IsVoiceEnabled() { return g_pVoiceSettings && g_pVoiceSettings->m_flags[0]; }

// False also when there is no set-up, so code that has passed this test may use m_gameSetup
// without a null check, as the handlers below do.
bool TransportNetwork::IsLocalHost() const { return m_gameSetup && m_gameSetup->IsHost(); }

// For outcomes that carry no texts. Where a handler also ends the session, it calls EndSession
// first and stores the outcome last.
void TransportNetwork::StoreOutcome(int32_t kind) {
    SessionOutcome outcome;
    outcome.Set(kind, "", "");
    SetOutcome(outcome);
}

// Gives a joiner the host's nonce. It has to be in place before BeginSetup, which works it into
// the password proof.
void TransportNetwork::SetSessionNonce(const uint8_t (&nonce)[16]) {
    std::memcpy(m_sessionNonce, nonce, sizeof m_sessionNonce);
}

// AcceptJoiner files the names from the hellos by node address; a node without an entry there
// falls back to the base class.
LStr TransportNetwork::GetPlayerName(int32_t node) const {
    const auto name = m_helloNames.find(uint32_t(node));
    if (name != m_helloNames.end()) return name->second;
    return Transport::GetPlayerName(node);
}

// Hosts a game. The set-up is created with slot 0 as both the local and the host slot, and that
// slot is filled here by hand, much as AcceptJoiner fills one from a joiner's hello.
void TransportNetwork::StartLocal(const char* gameName, const char* password, int32_t value) {
    CreateGameSetup(true, 0, 0);
    Transport::StartLocal(gameName, password, value);
    if (!m_gameSetup) return;
    const bool voice = IsVoiceEnabled();
    m_gameSetup->SetSlotType(0, SetupSlotType::Human);
    m_gameSetup->SetSlotNodeId(0, int32_t(m_localAddress));
    m_gameSetup->SetSlotConnectionWords(0, GetConnectionValue(), int32_t(m_helloValues[0]),
                                        int32_t(m_helloValues[1]), int32_t(m_helloValues[2]));
    m_gameSetup->SetSlotColor(0, 1);
    m_gameSetup->SetSlotVoice(0, voice);
    m_gameSetup->SetLatency(GetLatencySetting());
    m_lastSetupSendMs = 0;
    // Makes the next HostSetupExchange send at once, whatever the clock says about the last send.
    m_setupSent = false;
    m_fileTransfer = std::make_unique<FileTransferServerManager>(*this, m_gameSetup->GetMapFileName());
    m_mapChecked = false;
    // A null password becomes an empty one, which HandleHello takes as a game open to everyone.
    m_password = password ? password : "";
    // Drawn anew for each hosted game, so a proof from an earlier game does not fit this one.
    plat::RandomBytes(m_sessionNonce, sizeof m_sessionNonce);
}

// The joiner's opening move: it sends the hello and waits in STATE_JOINING. The answer is either a
// set-up packet that lists this node, taken by HandleSetupPacket, or a refusal, taken by
// HandleRefusal.
void TransportNetwork::BeginSetup(const char* gameName, const char* password) {
    m_joinTimer.Start();
    m_joinSeen = true;
    m_mapChecked = m_downloadAccepted = m_askedOnce = m_refusedOnce = false;
    m_setupEntryMs = plat::ClockMilliseconds();
    NetPacket::Hello hello;
    hello.connection[0] = GetConnectionValue();
    for (int32_t i = 0; i < 3; ++i) hello.connection[i + 1] = int32_t(m_helloValues[i]);
    hello.odfIdCount = OdfIdCount();
    hello.name = GetLocalPlayerName().c_str();
    hello.proof = NetPacket::HelloPasswordProof(password ? password : "", m_sessionNonce, m_localAddress);
    uint8_t packet[NetPacket::kBufferSize];
    const int32_t length = NetPacket::WriteHello(packet, hello);
    // Nothing was written, so nothing is sent; the state stays as it was and the front end gets
    // outcome 43.
    if (length == 0) {
        LLOG(LOG_NET_ERR, LOG_ERROR,
             "No hello sent: the player name \"%s\" is not 1..31 printable characters\n", hello.name.c_str());
        StoreOutcome(43);
        return;
    }
    // The host's slot is learned only from the first set-up packet, so the hello goes to all
    // nodes; those that are not hosting drop it in HandleHello.
    SendToAll(packet, length, false, true);
    m_state = STATE_JOINING;
    SessionOutcome outcome;
    outcome.Set(20, gameName, password);
    SetOutcome(outcome);
}

// The host's gate for newcomers. The checks run in a fixed order (launched, password, locked,
// full, name, id count) and the first failure decides the one reason sent back: a wrong password
// for a full game is answered with 4, not 2.
void TransportNetwork::HandleHello(uint32_t address, int32_t sender, const uint8_t* packet, int32_t length) {
    if (!IsLocalHost()) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Non host received hello packet\n");
        return;
    }
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host - Hello packet received\n");
    NetPacket::Hello hello;
    if (!NetPacket::ReadHello(packet, length, hello)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Malformed hello of %d bytes from %08x dropped\n", int(length), address);
        return;
    }
    // A node that already holds a slot gets no second one when its hello comes again, and the
    // checks below are not repeated for it.
    if (sender != kNoSlot) {
        m_gameSetup->MarkChanged(false);
        return;
    }
    int32_t reason = -1;
    if (m_state != STATE_SETUP) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Host - hello came from unknown player, but game is already launched\n");
        reason = 0;
    } else if (!m_password.empty()) {
        const std::string want = NetPacket::HelloPasswordProof(m_password, m_sessionNonce, address);
        // HelloPasswordProof returns an empty string when hashing fails; without the test on want,
        // a hello with no proof would then match. The sizes are compared first because the byte
        // comparison reads want.size() bytes from both sides.
        const bool good = hello.proof.size() == want.size() && !want.empty() &&
                          plat::ConstantTimeEqual(reinterpret_cast<const uint8_t*>(hello.proof.data()),
                                                  reinterpret_cast<const uint8_t*>(want.data()), want.size());
        if (!good) {
            LLOG(LOG_NET_WARN, LOG_WARN,
                 "Host - hello came from unknown player, but their password was bad or missing\n");
            reason = 4;
        }
    }
    if (reason < 0) {
        if (m_gameSetup->IsLocked()) {
            LLOG(LOG_NET_WARN, LOG_WARN, "Host - hello came from unknown player, but game is locked\n");
            reason = 1;
        } else if (m_gameSetup->IsFull()) {
            LLOG(LOG_NET_WARN, LOG_WARN, "Host - hello came from unknown player, but game is full\n");
            reason = 2;
        } else if (m_gameSetup->IsNameInUse(hello.name.c_str())) {
            LLOG(LOG_NET_WARN, LOG_WARN,
                 "Host - hello came from unknown player, but their username was in use.\n");
            reason = 5;
        } else if (hello.odfIdCount == OdfIdCount()) {
            LLOG(LOG_NET_WARN, LOG_WARN, "Host - hello came from unknown player, adding them to our game\n");
            AcceptJoiner(address, hello);
            return;
        } else {
            LLOG(LOG_NET_WARN, LOG_WARN, "Host - hello came from player with a different count of prjids.\n");
            reason = 6;
        }
    }
    uint8_t refusal[5];
    SendTo(address, refusal, NetPacket::WriteRefusal(refusal, reason));
}

// Gives the joiner the first empty slot. No reply is sent from here: the joiner learns of its
// acceptance when it finds its own address in the next set-up packet.
void TransportNetwork::AcceptJoiner(uint32_t address, const NetPacket::Hello& hello) {
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host - received create player request from Network Address: %08x\n",
         address);
    const int32_t slot = m_gameSetup->FirstEmptySlot();
    if (slot < 0) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Host - rejected new joiner - there are no vacant slots.\n");
        return;
    }
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host accepts new player node as slot #%d\n", int(slot));
    m_helloNames[address].Set(hello.name.c_str());
    // The reset comes before the setters so that it cannot undo what they store.
    m_gameSetup->ResetSlot(slot);
    m_gameSetup->SetSlotType(slot, SetupSlotType::Human);
    m_gameSetup->SetSlotNodeId(slot, int32_t(address));
    m_gameSetup->SetSlotConnectionWords(slot, hello.connection[0], hello.connection[1], hello.connection[2],
                                        hello.connection[3]);
    m_gameSetup->SetSlotColor(slot, m_gameSetup->FindFreeColor());
    m_gameSetup->SetSlotVoice(slot, hello.voice != 0);
    m_gameSetup->SetSlotValue68(slot, hello.slotValue);
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host - New player assigned as start location %d\n",
         int(m_gameSetup->GetSlotTeam(slot)));
    m_gameSetup->MarkChanged(true);
}

// While joining, any reason ends the attempt. Once in the set-up only the kick, reason 7, counts,
// and only for a joiner; a refusal in any other state is ignored.
void TransportNetwork::HandleRefusal(const uint8_t* packet, int32_t length) {
    if (length != 5) return;
    const int32_t reason = int32_t(NetPacket::GetU32(packet + 1));
    LLOG(LOG_NET_WARN, LOG_WARN, "Received unwelcome %d in state %d\n", int(reason), int(m_state));
    const bool act = m_state == STATE_JOINING || (m_state == STATE_SETUP && !IsLocalHost() && reason == 7);
    if (!act) return;
    if (m_state == STATE_JOINING) EndSession();
    if (reason >= 0 && reason < 8) LLOG(LOG_NET_WARN, LOG_WARN, "%s\n", kRefusalLines[reason]);
    StoreOutcome(NetPacket::RefusalOutcome(reason));
}

// The step out of the set-up shared by host and joiner. The state changes first, so
// OnLaunchConfirmed already sees STATE_LAUNCHING, and from then on slot changes and quits are
// ignored by their handlers.
void TransportNetwork::EnterLaunch() {
    m_state = STATE_LAUNCHING;
    OnLaunchConfirmed();
    m_fileTransfer.reset();
    m_mapChecked = false;
    ReleaseFrontEndResources();
    AssetChecksums::SavedGameRegistry::Get().Clear();
}

// Sends the host's whole set-up to all nodes. During the set-up it is repeated even without
// changes, which also brings a node that missed a packet up to date; while launching or running it
// goes out only when something changed.
void TransportNetwork::HostSetupExchange() {
    if (!IsLocalHost()) return;
    const bool dirty = m_gameSetup->IsDirty();
    if (m_state != STATE_SETUP && !((m_state == STATE_LAUNCHING || m_state == STATE_RUNNING) && dirty))
        return;
    const uint32_t now = plat::ClockMilliseconds();
    // A changed set-up waits kSetupResendMs, an unchanged one kSetupRefreshMs. The unsigned
    // difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (m_setupSent && now - m_lastSetupSendMs < (dirty ? kSetupResendMs : kSetupRefreshMs)) return;
    UpdateSessionListing();
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host - sending host setup information\n");
    m_lastSetupSendMs = now;
    m_setupSent = true;
    // Cleared before the packet is built, so a change marked after this point is still pending for
    // the next round.
    m_gameSetup->ClearDirty();
    uint8_t packet[kSetupPacketSize];
    BuildSetupPacket(m_gameSetup->GetDetails(), packet);
    LLOG(LOG_NET_DIAG, LOG_LOG, "Host - Setup packet sent\n");
    SendToAll(packet, int32_t(kSetupPacketSize), false, true);
    // The host holds what the wire carried.
    GameSetupDetails carried;
    if (ReadSetupPacket(packet, sizeof packet, carried)) m_gameSetup->ApplyDetails(carried);
    // Launching comes after the send because the launched set-up in that packet is what makes the
    // joiners launch. EnterLaunch leaves STATE_SETUP, so this branch runs once.
    if (m_state == STATE_SETUP && m_gameSetup->IsLaunched()) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Host - All nodes are go for launch\n");
        EnterLaunch();
        OnHostLaunch();
        OnLaunch();
    }
}

// Serves two moments for a joiner. In STATE_JOINING the first packet that lists this node is the
// acceptance and creates the local set-up; in STATE_SETUP each later packet replaces the details,
// provided it comes from the host's slot.
void TransportNetwork::HandleSetupPacket(uint32_t address, int32_t sender, const uint8_t* packet,
                                         int32_t length) {
    GameSetupDetails details;
    if (!ReadSetupPacket(packet, size_t(length), details)) return;
    if (IsLocalHost()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Host received a setup non host game packet (ignoring)\n");
        return;
    }
    if (m_state != STATE_JOINING && m_state != STATE_SETUP) {
        LLOG(LOG_NET_WARN, LOG_WARN,
             "Received setup game packet after launch or before join / setup (ignoring)\n");
        return;
    }
    if (m_state == STATE_SETUP) {
        if (sender == kNoSlot) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "Received setup game packet from unknown host\n");
            return;
        }
        LLOG(LOG_NET_DIAG, LOG_LOG, "Received setup game packet from host of my game set up session\n");
    } else {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Received first setup packet from my new host.\n");
    }
    int32_t own = kNoSlot, host = kNoSlot;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        const SetupSlot& s = details.m_slots[i];
        if (s.m_type != SetupSlotType::Human && s.m_type != SetupSlotType::Observer) continue;
        // The first matching slot wins. Only human and observer slots are searched, so a node id
        // left in another kind of slot does not count.
        if (uint32_t(s.m_nodeId) == m_localAddress && own == kNoSlot) own = i;
        if (uint32_t(s.m_nodeId) == address && host == kNoSlot) host = i;
    }
    if (m_state == STATE_SETUP) {
        // Only the host of this set-up speaks for it.
        if (sender != m_gameSetup->GetHostSlot()) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "Set-up packet from slot %d, not the host's, dropped\n",
                 int(sender));
            return;
        }
        // Being absent from the list, or listed in a different slot than before, is taken as a
        // kick. It gives outcome 54, the same as refusal reason 7, so a kick is noticed even if
        // the refusal got lost.
        if (own == kNoSlot || own != m_gameSetup->GetLocalSlot()) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "We have been kicked!\n");
            EndSession();
            StoreOutcome(54);
            return;
        }
    } else {
        // Not a refusal: the host sends its set-up to all nodes and may not have handled our hello
        // yet, so we go on waiting.
        if (own == kNoSlot) {
            LLOG(LOG_NET_DIAG, LOG_LOG, "Received game set up manifest which doesn't include me\n");
            return;
        }
        if (host == kNoSlot) return;
        LLOG(LOG_NET_DIAG, LOG_LOG, "Moving to game set up screen\n");
        // Must come before ApplyDetails below, which needs the set-up object.
        CreateGameSetup(false, own, host);
        if (!m_gameSetup) return;
        // Named with its class on purpose: the override in this class would send another hello and
        // go back to STATE_JOINING.
        Transport::BeginSetup("", "");
        m_setupEntryMs = plat::ClockMilliseconds();
    }
    m_gameSetup->ApplyDetails(details);
    if (m_gameSetup->IsLaunched()) {
        OnLaunch();
        LLOG(LOG_NET_DIAG, LOG_LOG, "We received launch confirmation -- we are go for launch\n");
        EnterLaunch();
    }
}

// Host only, and only before the launch. The slot handed on is the packet's sender, not a number
// read from the packet, so a request is always taken as the sender's own.
void TransportNetwork::HandleSlotChange(int32_t sender, const uint8_t* packet, int32_t length) {
    if (m_state == STATE_IDLE || !IsLocalHost()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Non Host Node received player set up information\n");
        return;
    }
    if (sender == kNoSlot) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Received player set up packet from unknown or masquerading player\n");
        return;
    }
    if (m_state >= STATE_LAUNCHING) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Received player setup packet after launch (ignoring)\n");
        return;
    }
    SetupChangeRequest request;
    if (!ReadChangeRequest(packet, size_t(length), request)) return;
    m_gameSetup->HandleChangeRequest(sender, request.kind, request.reserved, request.value);
}

// Layout: type at 0, slot at 1, ship ids from 5, name indices from 21, one count byte per ship
// from 37, then the upgrades of all ships packed together from 41. The packet length is fixed,
// however many upgrades are used.
void TransportNetwork::HandleFleet(const uint8_t* packet, int32_t length) {
    using namespace NetPacket;
    if (!m_gameSetup || m_state == STATE_RUNNING || length != kFleetLength) return;
    const int32_t slot = int32_t(GetU32(packet + 1));
    LLOG(LOG_NET_XBOX, LOG_LOG, "process_fleet_packet(slot==%d)...\n", int(slot));
    if (!GameSetup::IsValidSlot(slot)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Received processs fleet packet from unknown or masquerading player\n");
        LLOG(LOG_NET_XBOX, LOG_LOG, "process_fleet_packet(slot==%d) UNKNOWN SLOT\n", int(slot));
        return;
    }
    // The local slot's own fleet is not replaced by a copy from the wire.
    if (slot == m_gameSetup->GetLocalSlot()) {
        LLOG(LOG_NET_XBOX, LOG_LOG, "process_fleet_packet(slot==%d) MY SLOT\n", int(slot));
        return;
    }
    int32_t counts[kFleetShips];
    int32_t total = 0;
    for (int32_t i = 0; i < kFleetShips; ++i) total += counts[i] = packet[37 + i];
    // More upgrades than fit are a malformed packet: the ships come bare.
    const bool withUpgrades = total <= kMaxFleetUpgrades;
    // Created after the last early return, so no path leaves it behind; at the end it is handed to
    // SetSlotCampaignState.
    auto* state = new CampaignState;
    const uint8_t* at = packet + 41;
    for (int32_t i = 0; i < kFleetShips; ++i) {
        const uint32_t id = GetU32(packet + 5 + 4 * i);
        const int32_t nameIndex = int32_t(GetU32(packet + 21 + 4 * i));
        const int32_t count = withUpgrades ? counts[i] : 0;
        int32_t upgrades[kMaxFleetUpgrades];
        // With counts 3, 0, 2, 1 the ships read from offsets 41, 53, 53 and 61. The upgrades must
        // be read before the test for an empty id, or the ships after a skipped one would get the
        // wrong ones. The limit on the total also keeps each count within this array.
        for (int32_t u = 0; u < count; ++u, at += 4) upgrades[u] = int32_t(GetU32(at));
        if (id == 0) continue;
        state->AddShipWithUpgrades(OdfId(id), nameIndex, count, upgrades);
    }
    // Teams count from 1, slots from 0.
    state->SetTeam(slot + 1);
    LLOG(LOG_NET_XBOX, LOG_LOG, "process_fleet_packet(slot==%d) SET CAMPAIGN\n", int(slot));
    SetSlotCampaignState(slot, state);
}

// The host frees the slot of a player who leaves. A joiner acts only when the host itself leaves,
// with outcome 56; other departures reach it through the host's next set-up packet.
void TransportNetwork::HandleQuitSetup(int32_t sender) {
    if (sender == kNoSlot || !m_gameSetup || m_state >= STATE_LAUNCHING) return;
    if (IsLocalHost()) {
        if (sender == m_gameSetup->GetLocalSlot()) return;
        LLOG(LOG_NET_WARN, LOG_WARN, "Node %d quit the game set up session\n", int(sender));
        m_gameSetup->ResetSlot(sender);
        return;
    }
    if (sender == m_gameSetup->GetHostSlot()) {
        LLOG(LOG_NET_WARN, LOG_WARN, "The Host Abandoned the game setup session\n");
        EndSession();
        StoreOutcome(56);
    }
}

// Host only, during the set-up, and never for its own slot.
void TransportNetwork::KickNode(int32_t slot) {
    if (!IsLocalHost() || m_state != STATE_SETUP || !GameSetup::IsValidSlot(slot) ||
        slot == m_gameSetup->GetLocalSlot())
        return;
    uint8_t refusal[5];
    // Sent before the reset, as the slot still has to lead to the player's node.
    SendToSlot(slot, refusal, NetPacket::WriteRefusal(refusal, 7));
    m_gameSetup->ResetSlot(slot);
}

// For joiners only; the host holds the set-up itself and has nobody to ask.
void TransportNetwork::SendSetupChangeRequest(const uint8_t* request, int32_t length) {
    if (!m_gameSetup || IsLocalHost()) return;
    SendToSlot(m_gameSetup->GetHostSlot(), request, length);
}

// Handles a node lost without a quit packet. In the set-up the host frees its slot, and a joiner
// ends the session with outcome 55 if the lost node was the host. In a running game the slot is
// kept and the loss only recorded.
void TransportNetwork::OnNodeDisconnected(uint32_t address) {
    const int32_t slot = FindSlotOfAddress(address);
    if (m_state == STATE_SETUP && IsLocalHost()) {
        if (slot == kNoSlot || slot == m_gameSetup->GetLocalSlot()) return;
        m_gameSetup->ResetSlot(slot);
        LWARN("Dropped - Slot %d NetAddress %08x\n", int(slot), address);
        return;
    }
    if (m_state == STATE_SETUP && m_gameSetup && slot != kNoSlot && slot == m_gameSetup->GetHostSlot()) {
        LWARN("Host was dropped from the setup session without notifying us.\n");
        EndSession();
        StoreOutcome(55);
        return;
    }
    if (m_state == STATE_RUNNING) {
        if (slot == kNoSlot) {
            LWARN("Node with address %08x disconnected from session.\n", address);
            return;
        }
        LWARN("Slot %d address %08x disconnected from session.\n", int(slot), address);
        // The monitor may not exist; the slot's disconnection is counted either way.
        if (m_nodeMonitor) m_nodeMonitor->MarkDisconnected(slot);
        ++m_disconnections[slot];
    }
}

// Without a set-up the base class decides alone. A set-up already launched returns 0 at once, so a
// repeated call does not start it twice.
int32_t TransportNetwork::StartGame() {
    if (!m_gameSetup) return Transport::StartGame();
    if (m_gameSetup->IsLaunched()) return 0;
    if (IsLocalHost() && m_gameSetup->AllJoinersReady()) {
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (!m_gameSetup->IsHumanSlot(slot)) continue;
            const int32_t ping = GetPing(uint32_t(m_gameSetup->GetSlotNodeId(slot)));
            // One human player above kHighPingMs is enough to mark the game. 9999 is the value a
            // player list entry starts with before a ping is filled in, so it is not taken as a
            // slow connection.
            if (ping > kHighPingMs && ping != 9999) m_gameSetup->SetHighLatency();
        }
        m_gameSetup->SetLatency(GetLatencySetting());
    }
    m_playerName = m_gameSetup->GetSlotPlayerName(m_gameSetup->GetLocalSlot());
    return Transport::StartGame();
}
