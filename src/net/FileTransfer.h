// The map download of the set-up session: the host serves the files of its
// map ("sol\<base>.sol", ".mdf", ".bmp") to every joiner that asks, laid end
// to end in 480-byte blocks with at most 15 in flight per joiner; a joiner
// without the map receives them and saves them into "sol". Packets of type
// 11; everything from a peer is checked: names are bare and short, sizes
// bounded, blocks land only at the write position.
// Threads: main thread only (the transport's service and dispatch).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/MillisecondTimer.h"

class TransportNetwork;

namespace FileTransfer {
constexpr int32_t kBlock = 480;
constexpr int32_t kRequestLength = 34;
constexpr int32_t kManifestLength = 64;
constexpr int32_t kDataLength = 492;
constexpr int32_t kAckLength = 12;
constexpr int32_t kAbortLength = 8;
constexpr int32_t kInFlight = 15;
constexpr int32_t kTimeoutMs = 20000;
// The most one file, and all three, may hold.
constexpr uint32_t kMaxBytes = 16u * 1024u * 1024u;
constexpr size_t kMaxNameChars = 31;
constexpr int32_t kFileCount = 3;
enum SubKind : uint8_t { REQUEST = 1, MANIFEST = 2, DATA = 3, ACK = 4, ABORT = 5 };
extern const char* const kExtensions[kFileCount];
extern const char* const kFolder;

// The map's base name: at most 35 characters of the file name, cut at its first ".".
std::string BaseName(const char* mapFile);

struct Manifest {
    char name[34] = {};
    int32_t transferId = 0;
    bool present[kFileCount] = {};
    uint32_t size[kFileCount] = {};

    void Write(uint8_t out[kManifestLength]) const;
    // Refused (false, with the reason) unless the name is a bare name of at
    // most 31 characters and every size and the total lie within kMaxBytes.
    static bool Read(const uint8_t* packet, int32_t length, Manifest& out, const char*& reason);
    // The present files' sizes rounded up to whole blocks.
    int32_t ImageLength() const;
};
}  // namespace FileTransfer

class FileTransferManager {
public:
    explicit FileTransferManager(TransportNetwork& transport) : m_transport(transport) {}
    virtual ~FileTransferManager();
    virtual void Process() = 0;
    // slot is the sender's slot, -1 when it holds none.
    virtual void Receive(int32_t slot, const uint8_t* packet, int32_t length) = 0;
    virtual bool IsServer() const = 0;

protected:
    void SendAbort(int32_t slot, int32_t transferId);
    TransportNetwork& m_transport;
    std::vector<uint8_t> m_image;
    bool m_hasImage = false;
    int32_t m_imageLength = 0;
    std::unique_ptr<FileTransfer::Manifest> m_manifest;
};

class FileTransferServerManager : public FileTransferManager {
public:
    FileTransferServerManager(TransportNetwork& transport, const char* mapFile);
    ~FileTransferServerManager() override;
    void Process() override;
    void Receive(int32_t slot, const uint8_t* packet, int32_t length) override;
    bool IsServer() const override { return true; }
    float GetClientProgress(int32_t slot) const;
    bool IsClientActive(int32_t slot) const;
    int32_t GetImageLength() const { return m_imageLength; }
    const FileTransfer::Manifest& GetManifest() const { return *m_manifest; }
    int32_t GetTransferId(int32_t slot) const;

    // The process's transfer ids: the next one given out.
    static int32_t NextTransferId();

private:
    struct Client {
        bool active = false;
        int32_t transferId = 0;
        MillisecondTimer timer;
        int32_t sentOffset = 0;
        int32_t ackedOffset = 0;
    };
    void Clear(int32_t slot);
    void SendNextBlock(int32_t slot);
    Client m_clients[8];
};

class FileTransferClientManager : public FileTransferManager {
public:
    FileTransferClientManager(TransportNetwork& transport, const char* mapFile);
    ~FileTransferClientManager() override;
    void Process() override;
    void Receive(int32_t slot, const uint8_t* packet, int32_t length) override;
    bool IsServer() const override { return false; }
    float GetProgress() const;
    bool IsDone() const { return m_done; }
    bool IsAborted() const { return m_aborted; }
    // The image was saved whole (every present file written and renamed).
    bool IsSaved() const { return m_saved; }
    const std::string& GetBaseName() const { return m_baseName; }

private:
    bool Save();
    std::string m_baseName;
    MillisecondTimer m_timer;
    bool m_done = false;
    bool m_aborted = false;
    bool m_saved = false;
    int32_t m_writePosition = 0;
};
