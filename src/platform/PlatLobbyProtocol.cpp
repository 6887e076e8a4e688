/*
 * Turns a LobbyMessage into the bytes of one control message and back. Writer and Reader each move
 * a cursor over the buffer and keep a sticky error flag, so the field code runs straight through
 * and failure is judged once at the end. WriteLobbyMessage and ReadLobbyMessage both begin with
 * the magic and the type, then switch on the type; WriteGame and ReadGame carry the game row that
 * five types share. The two switches must list the same fields in the same order, because nothing
 * on the wire names a field.
 */
#include "platform/PlatLobbyProtocol.h"

#include <cstring>

namespace Network {

namespace {

class Writer {
public:
    explicit Writer(uint8_t* out) : m_out(out) {}
    void U8(uint8_t v) {
        if (Room(1)) m_out[m_at++] = v;
    }
    // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Bytes(const uint8_t* p, size_t n) {
        // The n == 0 test keeps memcpy away from the null pointer an empty vector may give.
        if (n == 0 || !Room(n)) return;
        std::memcpy(m_out + m_at, p, n);
        m_at += n;
    }
    void Text(const std::string& s, size_t bound) {
        // Set before the length byte, so an over-long text writes nothing at all. No bound may
        // pass 255, the most a length byte holds. Characters aren't checked here, but Reader::Text
        // refuses any outside 0x20..0x7E, so callers must supply printable text.
        if (s.size() > bound) m_bad = true;
        U8(uint8_t(s.size()));
        Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    size_t Size() const { return m_bad ? 0 : m_at; }

private:
    // With m_at at 510, a U32 stores two bytes, then 512 + 1 exceeds 512 and the message is bad
    // for good; Size then gives 0.
    bool Room(size_t n) {
        if (m_at + n > kMaxLobbyMessage) m_bad = true;
        return !m_bad;
    }
    uint8_t* m_out;
    size_t m_at = 0;
    bool m_bad = false;
};

// Takes fields from bytes it doesn't own, which must outlive it. Past the end, numbers read as 0
// and texts as empty, so the values count only once Ok has returned true.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint8_t U8() { return Room(1) ? m_p[m_at++] : 0; }
    uint16_t U16() {
        // Read in its own statement because C++ doesn't fix the order in which the two sides of |
        // are evaluated.
        const uint16_t lo = U8();
        return uint16_t(lo | U8() << 8);
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
    void Bytes(uint8_t* out, size_t n) {
        if (n == 0 || !Room(n)) return;
        std::memcpy(out, m_p + m_at, n);
        m_at += n;
    }
    std::string Text(size_t bound) {
        const size_t n = U8();
        if (n > bound || !Room(n)) {
            m_bad = true;
            return std::string();
        }
        std::string s(reinterpret_cast<const char*>(m_p + m_at), n);
        m_at += n;
        for (char c : s)
            if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) m_bad = true;
        return s;
    }
    // Bytes left over are an error too: a LAN_QUERY is exactly 5 bytes, and one of 6 is refused.
    bool Ok() const { return !m_bad && m_at == m_n; }

private:
    bool Room(size_t n) {
        if (m_at + n > m_n) m_bad = true;
        return !m_bad;
    }
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_bad = false;
};

// Sends neither text4 nor ping, so the receiver keeps their defaults (empty and 9999). With every
// text at its bound the row takes 231 bytes, well inside a message.
void WriteGame(Writer& w, const GameDescriptor& g) {
    w.U32(g.gameId);
    w.U32(g.address);
    w.U16(g.port);
    w.Text(g.gameName, kMaxLobbyText);
    w.Text(g.mapName, kMaxLobbyText);
    w.Text(g.hostName, kMaxLobbyName);
    w.Text(g.gameType, kMaxLobbyName);
    for (int32_t n : g.numbers) w.U32(uint32_t(n));
    uint8_t flags = 0;
    // Flag i becomes bit i: locked (0) and voice (3) give 1 + 8 = 9.
    for (int i = 0; i < 6; ++i) flags = uint8_t(flags | (g.flags[i] ? 1 << i : 0));
    w.U8(flags);
    w.U32(uint32_t(g.era));
    w.U32(g.settingsChecksum);
}

void ReadGame(Reader& r, GameDescriptor& g) {
    g.gameId = r.U32();
    g.address = r.U32();
    g.port = r.U16();
    g.gameName = r.Text(kMaxLobbyText);
    g.mapName = r.Text(kMaxLobbyText);
    g.hostName = r.Text(kMaxLobbyName);
    g.gameType = r.Text(kMaxLobbyName);
    for (int32_t& n : g.numbers) n = int32_t(r.U32());
    const uint8_t flags = r.U8();
    for (int i = 0; i < 6; ++i) g.flags[i] = (flags >> i) & 1;
    g.era = int32_t(r.U32());
    g.settingsChecksum = r.U32();
}

}  // namespace

// Returns 0 for an unknown type, a count over its bound, or a field Writer refused. out may then
// hold part of a message and mustn't be sent.
size_t WriteLobbyMessage(const LobbyMessage& m, uint8_t (&out)[kMaxLobbyMessage]) {
    Writer w(out);
    w.U32(kLobbyMagic);
    w.U8(m.type);
    switch (m.type) {
        case LobbyMessage::JOIN:
            w.Text(m.name, kMaxLobbyName);
            w.Text(m.text, kMaxLobbyText);
            break;
        case LobbyMessage::PEER:
            w.Text(m.name, kMaxLobbyName);
            break;
        case LobbyMessage::WELCOME:
            if (m.members.size() > 7) return 0;
            w.Text(m.name, kMaxLobbyName);
            w.U32(m.nodeId);
            w.Bytes(m.nonce, sizeof m.nonce);
            w.U8(uint8_t(m.members.size()));
            for (const auto& e : m.members) {
                w.U32(e.nodeId);
                w.U32(e.address);
                w.U16(e.port);
                w.Text(e.name, kMaxLobbyName);
            }
            break;
        case LobbyMessage::LAN_QUERY:
            break;
        case LobbyMessage::LAN_ANSWER:
        case LobbyMessage::CREATE_GAME:
        case LobbyMessage::UPDATE_GAME:
        case LobbyMessage::GAME_LISTED:
        case LobbyMessage::GAME_FOUND:
            WriteGame(w, m.game);
            break;
        case LobbyMessage::LOGON:
            w.Text(m.name, kMaxLobbyName);
            break;
        case LobbyMessage::JOIN_ROOM:
        case LobbyMessage::LIST_GAMES:
        case LobbyMessage::FIND_GAME:
        case LobbyMessage::REFUSED:
        case LobbyMessage::GAME_GONE:
        case LobbyMessage::GAME_CREATED:
            w.U32(uint32_t(m.value));
            break;
        case LobbyMessage::CLOSE_GAME:
            break;
        case LobbyMessage::CHAT:
            w.Text(m.text, kMaxChatText);
            break;
        case LobbyMessage::UPDATE_ASK:
            w.Text(m.text, kMaxLobbyText);
            break;
        case LobbyMessage::UPDATE_OFFER:
            // The unsigned compare also catches negative sizes: -1 becomes 4294967295, over the
            // limit of 67108864.
            if (uint32_t(m.value) > kMaxUpdateSize) return 0;
            w.U32(uint32_t(m.value));
            w.Text(m.name, kMaxLobbyText);
            w.Text(m.text, kMaxLobbyText);
            w.Bytes(m.digest, sizeof m.digest);
            break;
        case LobbyMessage::CHUNK_ASK:
            w.U32(uint32_t(m.value));
            break;
        case LobbyMessage::UPDATE_CHUNK:
            // A full chunk makes 5 + 4 + 2 + 448 = 459 bytes, so kUpdateChunk has room for at most
            // 53 more within kMaxLobbyMessage.
            if (m.bytes.size() > kUpdateChunk) return 0;
            w.U32(uint32_t(m.value));
            w.U16(uint16_t(m.bytes.size()));
            w.Bytes(m.bytes.data(), m.bytes.size());
            break;
        case LobbyMessage::ROOM_JOINED:
            w.U32(uint32_t(m.value));
            w.Text(m.text, kMaxLobbyText);
            break;
        case LobbyMessage::CHAT_FROM:
            w.U32(uint32_t(m.value));
            w.Text(m.name, kMaxLobbyName);
            w.Text(m.text, kMaxChatText);
            break;
        case LobbyMessage::LOGON_OK:
            // The count isn't the only limit: each room takes 29 bytes plus its name, so eight
            // names of 63 characters would need 742 bytes and Writer would refuse them.
            if (m.rooms.size() > kMaxRooms) return 0;
            w.U8(uint8_t(m.rooms.size()));
            for (const RoomRecord& room : m.rooms) {
                w.Text(room.name, kMaxLobbyText);
                for (int32_t n : room.numbers) w.U32(uint32_t(n));
            }
            break;
        default:
            return 0;
    }
    return w.Size();
}

// Fills a local message and moves it to out only after Ok, so on false out is as the caller left
// it.
bool ReadLobbyMessage(const uint8_t* data, size_t length, LobbyMessage& out) {
    if (!data || length < 5 || length > kMaxLobbyMessage) return false;
    Reader r(data, length);
    if (r.U32() != kLobbyMagic) return false;
    LobbyMessage m;
    m.type = r.U8();
    switch (m.type) {
        case LobbyMessage::JOIN:
            m.name = r.Text(kMaxLobbyName);
            m.text = r.Text(kMaxLobbyText);
            if (m.name.empty()) return false;
            break;
        case LobbyMessage::PEER:
            m.name = r.Text(kMaxLobbyName);
            if (m.name.empty()) return false;
            break;
        case LobbyMessage::WELCOME: {
            m.name = r.Text(kMaxLobbyName);
            m.nodeId = r.U32();
            if (m.nodeId == 0) return false;
            r.Bytes(m.nonce, sizeof m.nonce);
            const uint8_t count = r.U8();
            // Caps the loop before it starts. If the data runs out inside it, the remaining
            // entries read as zeros and Ok refuses the message.
            if (count > 7) return false;
            for (uint8_t i = 0; i < count; ++i) {
                LobbyMessage::MemberEntry e;
                e.nodeId = r.U32();
                e.address = r.U32();
                e.port = r.U16();
                e.name = r.Text(kMaxLobbyName);
                m.members.push_back(e);
            }
            break;
        }
        case LobbyMessage::LAN_QUERY:
            break;
        case LobbyMessage::LAN_ANSWER:
        case LobbyMessage::CREATE_GAME:
        case LobbyMessage::UPDATE_GAME:
        case LobbyMessage::GAME_LISTED:
        case LobbyMessage::GAME_FOUND:
            ReadGame(r, m.game);
            // An answer without a port gives nothing to join. The other types pass with port 0;
            // the server's CREATE_GAME case makes its own test.
            if (m.type == LobbyMessage::LAN_ANSWER && m.game.port == 0) return false;
            break;
        case LobbyMessage::LOGON:
            m.name = r.Text(kMaxLobbyName);
            if (m.name.empty()) return false;
            break;
        case LobbyMessage::JOIN_ROOM:
        case LobbyMessage::LIST_GAMES:
        case LobbyMessage::FIND_GAME:
        case LobbyMessage::REFUSED:
        case LobbyMessage::GAME_GONE:
        case LobbyMessage::GAME_CREATED:
            m.value = int32_t(r.U32());
            break;
        case LobbyMessage::CLOSE_GAME:
            break;
        case LobbyMessage::CHAT:
            m.text = r.Text(kMaxChatText);
            break;
        case LobbyMessage::UPDATE_ASK:
            m.text = r.Text(kMaxLobbyText);
            break;
        case LobbyMessage::UPDATE_OFFER:
            m.value = int32_t(r.U32());
            if (uint32_t(m.value) > kMaxUpdateSize) return false;
            m.name = r.Text(kMaxLobbyText);
            m.text = r.Text(kMaxLobbyText);
            r.Bytes(m.digest, sizeof m.digest);
            break;
        case LobbyMessage::CHUNK_ASK:
            m.value = int32_t(r.U32());
            break;
        case LobbyMessage::UPDATE_CHUNK: {
            m.value = int32_t(r.U32());
            const uint16_t n = r.U16();
            // Tested before the resize, so the wire can't ask for a buffer over 448 bytes. If
            // fewer than n bytes follow, nothing is copied and Ok fails.
            if (n > kUpdateChunk) return false;
            m.bytes.resize(n);
            r.Bytes(m.bytes.data(), n);
            break;
        }
        case LobbyMessage::ROOM_JOINED:
            m.value = int32_t(r.U32());
            m.text = r.Text(kMaxLobbyText);
            break;
        case LobbyMessage::CHAT_FROM:
            m.value = int32_t(r.U32());
            m.name = r.Text(kMaxLobbyName);
            m.text = r.Text(kMaxChatText);
            break;
        case LobbyMessage::LOGON_OK: {
            const uint8_t count = r.U8();
            if (count > kMaxRooms) return false;
            for (uint8_t i = 0; i < count; ++i) {
                RoomRecord room;
                room.name = r.Text(kMaxLobbyText);
                for (int32_t& n : room.numbers) n = int32_t(r.U32());
                m.rooms.push_back(room);
            }
            break;
        }
        default:
            return false;
    }
    if (!r.Ok()) return false;
    out = std::move(m);
    return true;
}

}  // namespace Network
