/*
 * Moves a map's files from host to joiner as one block-padded memory image. The joiner's
 * constructor sends a request, which the host answers with a manifest and a first window of
 * blocks; after that, each accepted ack releases at most one more block. Both sides advance
 * strictly in order, the host by its acked offset and the joiner by its write position. Process
 * must be called regularly on both sides, since it handles timeouts and, on the joiner, the save
 * to disk.
 */
#include "net/FileTransfer.h"

#include <cstdio>
#include <cstring>

#include "core/LittleEndian.h"
#include "net/AssetChecksums.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/TransportNetwork.h"
#include "platform/PlatFiles.h"

LogSource LOG_NET_FILETRANSFER("LOG_NET_FILETRANSFER");

#define FTLOG(...) LLOG(LOG_NET_FILETRANSFER, LOG_LOG, __VA_ARGS__)

namespace FileTransfer {

// The index into this table is also the file's index in the manifest and its order in the image,
// so both peers need the same order.
const char* const kExtensions[kFileCount] = {".sol", ".mdf", ".bmp"};
const char* const kFolder = "sol";

namespace {
std::string PathOf(const std::string& base, int32_t file) {
    return std::string(kFolder) + "\\" + base + kExtensions[file];
}
}  // namespace

std::string BaseName(const char* mapFile) {
    std::string name(mapFile ? mapFile : "");
    // The length cut comes before the search for the dot, and the first dot counts: "isle.v2.sol"
    // gives "isle". A null map file gives an empty name.
    if (name.size() > 35) name.resize(35);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

void Manifest::Write(uint8_t out[kManifestLength]) const {
    std::memset(out, 0, size_t(kManifestLength));
    out[0] = 11;
    out[1] = MANIFEST;
    std::memcpy(out + 2, name, sizeof name);
    // Byte 35 is the last of the 34 name bytes, so the name on the wire is terminated whatever the
    // field held.
    out[2 + 33] = 0;
    LEPutU32(out + 36, uint32_t(transferId));
    for (int32_t i = 0; i < kFileCount; ++i) {
        out[40 + 8 * i] = present[i] ? 1 : 0;
        // An absent file goes out with size 0, whatever its size field holds.
        LEPutU32(out + 44 + 8 * i, present[i] ? size[i] : 0);
    }
}

bool Manifest::Read(const uint8_t* packet, int32_t length, Manifest& out, const char*& reason) {
    reason = "";
    // The length is tested first, so the fixed offsets read below lie inside the packet.
    if (length != kManifestLength || packet[0] != 11 || packet[1] != MANIFEST) {
        reason = "bad length";
        return false;
    }
    Manifest m;
    std::memcpy(m.name, packet + 2, sizeof m.name);
    // The terminator must be found before IsBareName runs, because that function calls strlen on
    // the name.
    if (!std::memchr(m.name, 0, sizeof m.name) || !AssetChecksums::IsBareName(m.name, kMaxNameChars)) {
        reason = "not a bare name of at most 31 characters";
        return false;
    }
    m.transferId = int32_t(LEGetU32(packet + 36));
    uint64_t total = 0;
    for (int32_t i = 0; i < kFileCount; ++i) {
        if (packet[40 + 8 * i] > 1) {
            reason = "bad present flag";
            return false;
        }
        m.present[i] = packet[40 + 8 * i] == 1;
        const uint32_t size = LEGetU32(packet + 44 + 8 * i);
        if (size > kMaxBytes) {
            reason = "file too large";
            return false;
        }
        m.size[i] = m.present[i] ? size : 0;
        total += m.size[i];
    }
    if (total > kMaxBytes) {
        reason = "files too large";
        return false;
    }
    // The result is handed over only after every check, so a refused packet leaves out untouched.
    out = m;
    return true;
}

int32_t Manifest::ImageLength() const {
    uint64_t total = 0;
    for (int32_t i = 0; i < kFileCount; ++i)
        if (present[i]) total += size[i];
    // Rounds the sum up, not each file: 1000 bytes become (1000 + 479) / 480 = 3 blocks, or 1440
    // bytes. A total of 0 stays 0.
    return int32_t((total + kBlock - 1) / kBlock * kBlock);
}

}  // namespace FileTransfer

using namespace FileTransfer;

FileTransferManager::~FileTransferManager() = default;

void FileTransferManager::SendAbort(int32_t slot, int32_t transferId) {
    // The bytes not listed here are zero, including the two of padding before the id at offset 4.
    uint8_t packet[kAbortLength] = {11, ABORT};
    LEPutU32(packet + 4, uint32_t(transferId));
    m_transport.SendToSlot(slot, packet, kAbortLength);
}

// --- the host --------------------------------------------------------------

int32_t FileTransferServerManager::NextTransferId() {
    // Ids start at 1, which keeps them apart from the 0 of a cleared slot.
    static int32_t s_next = 1;
    return s_next++;
}

// Works in two passes: the first settles which files are offered and their sizes, the second reads
// them into an image of the resulting length. The manifest kept here holds no transfer id; each
// joiner gets its own in a copy.
FileTransferServerManager::FileTransferServerManager(TransportNetwork& transport, const char* mapFile)
    : FileTransferManager(transport) {
    const std::string base = BaseName(mapFile);
    m_manifest = std::make_unique<Manifest>();
    std::snprintf(m_manifest->name, sizeof m_manifest->name, "%s", base.c_str());
    for (int32_t slot = 0; slot < 8; ++slot) Clear(slot);
    FTLOG("(Server) Begins\n");
    uint64_t total = 0;
    for (int32_t i = 0; i < kFileCount; ++i) {
        plat::FileStream file;
        if (!file.Open(PathOf(base, i).c_str(), "rb")) continue;
        const int64_t size = file.GetSize();
        // A joiner takes no more than kMaxBytes in all.
        if (size < 0 || uint64_t(size) > kMaxBytes || total + uint64_t(size) > kMaxBytes) {
            LLOG(LOG_NET_FILETRANSFER, LOG_WARN, "(Server) %s of %lld bytes is not offered\n",
                 PathOf(base, i).c_str(), static_cast<long long>(size));
            continue;
        }
        m_manifest->present[i] = true;
        m_manifest->size[i] = uint32_t(size);
        total += uint64_t(size);
    }
    m_imageLength = m_manifest->ImageLength();
    m_image.assign(size_t(m_imageLength), 0);
    m_hasImage = true;
    size_t offset = 0;
    for (int32_t i = 0; i < kFileCount; ++i) {
        if (!m_manifest->present[i]) continue;
        plat::FileStream file;
        if (file.Open(PathOf(base, i).c_str(), "rb")) file.Read(m_image.data() + offset, m_manifest->size[i]);
        // Files follow each other without padding. Save on the joiner steps through the image by
        // the same manifest sizes.
        offset += m_manifest->size[i];
    }
}

// Tells the joiners still receiving that no more blocks will come. The transport must outlive this
// object, as the aborts go through it.
FileTransferServerManager::~FileTransferServerManager() {
    FTLOG("(Server) Ends\n");
    for (int32_t slot = 0; slot < 8; ++slot) {
        if (!m_clients[slot].active) continue;
        FTLOG("-- Sending Abort on Node %d\n", int(slot));
        SendAbort(slot, m_clients[slot].transferId);
    }
}

void FileTransferServerManager::Clear(int32_t slot) {
    Client& c = m_clients[slot];
    c.active = false;
    c.transferId = 0;
    // The timer is left alone, since Process ignores inactive slots and a new request restarts it.
    c.sentOffset = c.ackedOffset = 0;
}

int32_t FileTransferServerManager::GetTransferId(int32_t slot) const {
    return slot >= 0 && slot < 8 ? m_clients[slot].transferId : 0;
}

float FileTransferServerManager::GetClientProgress(int32_t slot) const {
    // Progress counts acked bytes, not sent ones. A finished transfer reads 0 again, because the
    // last ack clears the slot.
    if (slot < 0 || slot >= 8 || !m_clients[slot].active || m_imageLength == 0) return 0.0f;
    return float(m_clients[slot].ackedOffset) / float(m_imageLength) * 100.0f;
}

bool FileTransferServerManager::IsClientActive(int32_t slot) const {
    return slot >= 0 && slot < 8 && m_clients[slot].active;
}

void FileTransferServerManager::SendNextBlock(int32_t slot) {
    Client& c = m_clients[slot];
    // Running past the end is normal: a small image has fewer blocks than the opening window, and
    // the last acks have nothing left to release.
    if (c.sentOffset >= m_imageLength) {
        FTLOG("-- Sending Complete\n");
        return;
    }
    uint8_t packet[kDataLength] = {11, DATA};
    LEPutU32(packet + 4, uint32_t(c.transferId));
    LEPutU32(packet + 8, uint32_t(c.sentOffset));
    // A full block can be copied even at the end, because the image length is a multiple of
    // kBlock.
    std::memcpy(packet + 12, m_image.data() + c.sentOffset, size_t(kBlock));
    m_transport.SendToSlot(slot, packet, kDataLength);
    c.sentOffset += kBlock;
}

// Drives one joiner's transfer. The caller must pass at least two bytes, as the kind is read
// before the length is checked.
void FileTransferServerManager::Receive(int32_t slot, const uint8_t* packet, int32_t length) {
    if (slot < 0 || slot >= 8) {
        FTLOG("(Server) Rejecting packet from Node %d\n", int(slot));
        return;
    }
    Client& c = m_clients[slot];
    switch (packet[1]) {
        case REQUEST:
            FTLOG("(Server) Receiving Request from Node %d\n", int(slot));
            if (length != kRequestLength) break;
            FTLOG("Receiving Request file transfer from client %d\n", int(slot));
            // A repeated request starts over under a new id, so the joiner's id check drops blocks
            // of the old transfer.
            if (c.active) {
                FTLOG("--Closing previously active connection\n");
                Clear(slot);
            }
            c.transferId = NextTransferId();
            c.active = true;
            c.sentOffset = c.ackedOffset = 0;
            c.timer.Start();
            {
                // The manifest must go out ahead of the blocks, because the joiner ignores data
                // until it has one.
                Manifest copy = *m_manifest;
                copy.transferId = c.transferId;
                uint8_t out[kManifestLength];
                copy.Write(out);
                m_transport.SendToSlot(slot, out, kManifestLength);
            }
            // Opens the window with up to 15 blocks, or 7200 bytes.
            for (int32_t i = 0; i < kInFlight; ++i) {
                FTLOG("Sending Data to Node: %d\n", int(slot));
                SendNextBlock(slot);
            }
            break;
        case ACK: {
            FTLOG("(Server) Receiving Ack from Node %d\n", int(slot));
            FTLOG("Receiving Ack from client\n");
            if (length != kAckLength || !c.active) break;
            const int32_t offset = int32_t(LEGetU32(packet + 8));
            // Only the ack for the oldest outstanding block counts; repeated or early ones are
            // ignored. With 9600 bytes, the window ends at 7200: the ack for 0 releases block
            // 7200, and the ack for 9120 reaches the end and clears the slot.
            if (offset != c.ackedOffset) break;
            c.ackedOffset += kBlock;
            c.timer.Start();
            if (offset + kBlock != m_imageLength) {
                SendNextBlock(slot);
            } else {
                Clear(slot);
                FTLOG("-- Client is complete!\n");
            }
            break;
        }
        case ABORT:
            FTLOG("(Server) Receiving Abort from Node %d\n", int(slot));
            FTLOG("Receiving Abort from client\n");
            // The id must match, so a late abort of an earlier transfer can't stop the current
            // one.
            if (length == kAbortLength && c.active && int32_t(LEGetU32(packet + 4)) == c.transferId)
                Clear(slot);
            break;
        default:
            FTLOG("Unrecognised packet received by file transfer server\n");
            break;
    }
}

void FileTransferServerManager::Process() {
    FTLOG("FileTransferServerManager::Process\n");
    for (int32_t slot = 0; slot < 8; ++slot) {
        Client& c = m_clients[slot];
        // The timer restarts on a request and on each accepted ack, so this measures silence, not
        // the length of the whole transfer. Exactly 20000 ms is still in time.
        if (!c.active || c.timer.Elapsed() <= kTimeoutMs) continue;
        FTLOG("-- Sending abort on Node %d (timed out)\n", int(slot));
        SendAbort(slot, c.transferId);
        Clear(slot);
    }
}

// --- the joiner --------------------------------------------------------------

FileTransferClientManager::FileTransferClientManager(TransportNetwork& transport, const char* mapFile)
    : FileTransferManager(transport), m_baseName(BaseName(mapFile)) {
    // Started before the request goes out, so that Process also gives up when no answer arrives or
    // no set-up existed to send it.
    m_timer.Start();
    FTLOG("File Transfer Send Request\n");
    uint8_t packet[kRequestLength] = {11, REQUEST};
    // The name is cut to 31 characters and a terminator, filling bytes 2 to 33. The host's Receive
    // doesn't read it; the joiner compares names when the manifest arrives.
    std::snprintf(reinterpret_cast<char*>(packet + 2), 32, "%s", m_baseName.c_str());
    if (GameSetup* setup = transport.GetGameSetup())
        transport.SendToSlot(setup->GetHostSlot(), packet, kRequestLength);
}

FileTransferClientManager::~FileTransferClientManager() {
    // An abort needs the id from the manifest, so before that arrives nothing is sent.
    if (!m_done && !m_aborted && m_manifest)
        if (GameSetup* setup = m_transport.GetGameSetup())
            SendAbort(setup->GetHostSlot(), m_manifest->transferId);
}

float FileTransferClientManager::GetProgress() const {
    if (m_aborted || !m_manifest) return 0.0f;
    if (m_done) return 100.0f;
    return m_imageLength == 0 ? 0.0f : float(m_writePosition) / float(m_imageLength) * 100.0f;
}

void FileTransferClientManager::Receive(int32_t slot, const uint8_t* packet, int32_t length) {
    FTLOG("FileTransferClientManager::Receive\n");
    GameSetup* setup = m_transport.GetGameSetup();
    if (!setup || slot < 0 || slot != setup->GetHostSlot()) {
        FTLOG("-- Not from our host -- Ignoring\n");
        return;
    }
    const int32_t host = setup->GetHostSlot();
    switch (packet[1]) {
        case MANIFEST: {
            FTLOG("-- Manifest\n");
            FTLOG("Received Manifest from server\n");
            // Only the first accepted manifest counts, as another would resize the image and reset
            // the write position in mid-transfer.
            if (m_done || m_aborted || m_manifest) break;
            Manifest manifest;
            const char* reason = "";
            if (!Manifest::Read(packet, length, manifest, reason)) {
                LLOG(LOG_NET_FILETRANSFER, LOG_WARN, "-- Manifest refused: %s\n", reason);
                // The id takes bytes 36 to 39, so a refused packet must have at least 40 bytes
                // before it can be named in the abort.
                if (length >= 40) SendAbort(host, int32_t(LEGetU32(packet + 36)));
                m_aborted = true;
                break;
            }
            // A manifest for another map is passed over without ending the transfer, and the timer
            // isn't restarted.
            if (m_baseName != manifest.name) break;
            m_manifest = std::make_unique<Manifest>(manifest);
            m_imageLength = manifest.ImageLength();
            m_image.assign(size_t(m_imageLength), 0);
            m_hasImage = true;
            m_writePosition = 0;
            m_timer.Start();
            break;
        }
        case DATA: {
            FTLOG("-- Data\n");
            FTLOG("Received Data from server\n");
            if (!m_manifest || m_done || m_aborted || length != kDataLength) break;
            if (int32_t(LEGetU32(packet + 4)) != m_manifest->transferId) break;
            const int32_t offset = int32_t(LEGetU32(packet + 8));
            // The sum is made in 64 bits so that an offset near the int32 limit can't overflow. A
            // block that is repeated or ahead of the write position is dropped without an ack.
            if (offset < 0 || int64_t(offset) + kBlock > m_imageLength || offset % kBlock != 0 ||
                offset != m_writePosition) {
                FTLOG("Data Received at a bad address\n");
                break;
            }
            std::memcpy(m_image.data() + m_writePosition, packet + 12, size_t(kBlock));
            m_writePosition += kBlock;
            uint8_t ack[kAckLength] = {11, ACK};
            LEPutU32(ack + 4, uint32_t(m_manifest->transferId));
            // Echoes the block's own offset, which the host compares with its acked offset.
            LEPutU32(ack + 8, uint32_t(offset));
            m_transport.SendToSlot(host, ack, kAckLength);
            m_timer.Start();
            break;
        }
        case ABORT:
            FTLOG("-- Abort\n");
            FTLOG("Received Abort from server\n");
            // Before a manifest there is no id to compare, so an abort is ignored.
            if (length == kAbortLength && m_manifest &&
                int32_t(LEGetU32(packet + 4)) == m_manifest->transferId)
                m_aborted = true;
            break;
        default:
            FTLOG("Unrecognised packet received by file transfer client\n");
            break;
    }
}

void FileTransferClientManager::Process() {
    FTLOG("FileTransferClientManager::Process\n");
    if (m_done || m_aborted) {
        FTLOG("-- done or aborted, exiting\n");
        return;
    }
    // Tested before the timeout, so a complete image is saved even if this call comes late.
    if (m_manifest && m_writePosition == m_imageLength) {
        FTLOG("-- Client has completed it's receive, saving to disk now\n");
        m_saved = Save();
        // Set even when the save failed; IsSaved tells the two outcomes apart.
        m_done = true;
        return;
    }
    if (m_timer.Elapsed() > kTimeoutMs) {
        FTLOG("-- Client timed out waiting for response from server\n");
        m_aborted = true;
        if (m_manifest)
            if (GameSetup* setup = m_transport.GetGameSetup())
                SendAbort(setup->GetHostSlot(), m_manifest->transferId);
    }
}

// Cuts the image back into its files, each written under a ".part" name and then renamed. One
// failure makes the result false but doesn't stop the remaining files.
bool FileTransferClientManager::Save() {
    FTLOG("Saving to disk\n");
    if (!m_hasImage) {
        FTLOG("-- Abandoned (no data)\n");
        return false;
    }
    if (!m_manifest) {
        FTLOG("-- Abandoned (no manifest)\n");
        return false;
    }
    // The name was checked on receipt; the folder is made when missing.
    if (!plat::IsDirectory(kFolder)) plat::MakeDirectory(kFolder);
    bool whole = true;
    size_t offset = 0;
    for (int32_t i = 0; i < kFileCount; ++i) {
        if (!m_manifest->present[i]) continue;
        const std::string path = PathOf(m_baseName, i);
        const std::string part = path + ".part";
        FTLOG("-- Saving %s\n", path.c_str());
        const uint32_t size = m_manifest->size[i];
        bool written = false;
        {
            plat::FileStream file;
            if (file.Open(part.c_str(), "wb"))
                written = file.Write(m_image.data() + offset, size) == size && file.Flush() && file.Close();
        }
        // A failed write leaves any earlier file of that name as it was.
        if (written && !plat::RenameFile(part.c_str(), path.c_str())) written = false;
        if (!written) {
            LLOG(LOG_NET_FILETRANSFER, LOG_ERROR, "-- Could not save %s\n", path.c_str());
            plat::RemoveFile(part.c_str());
            whole = false;
        }
        // Advances after a failed write too, or the next file would start at the wrong place in
        // the image.
        offset += size;
    }
    return whole;
}
