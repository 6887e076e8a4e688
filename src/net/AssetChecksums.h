// The checksums by which the nodes of a network game find out that they
// simulate with the same data: the asset packet (models, program and
// "rts_cfg.h", object definitions, AI scripts and formations, and the check
// value of the chosen map), the settings checksum over those, the version
// text and every sim-affecting configuration variable, and the registry of
// the multiplayer saved games a restored game is looked up in.
// The file checksums and the settings checksum are made once per process.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "platform/PlatNet.h"

// When not 0, the program's own file enters the program checksum.
extern int cfg_crcExecutable;
extern int g_hostReflectPostSetup;

// What the checksums ask of the program above (program installs them).
struct NetChecksumServices {
    // program: GetVersionString ("v1.030").
    const char* (*versionString)() = nullptr;
    // program: the saved games of the save folder, in list order: add is
    // called with each multiplayer save's id, file path and slot value.
    void (*forEachMultiplayerSave)(void (*add)(const plat::Guid& id, const char* path, int32_t value,
                                               void* context),
                                   void* context) = nullptr;
};
NetChecksumServices& GetNetChecksumServices();

namespace AssetChecksums {

constexpr int32_t kPacketLength = 25;
// Offsets in the packet.
constexpr int32_t kModel = 1, kProgram = 5, kData = 9, kAi = 13, kMap = 17, kRestoredSlot = 21;
// The map check value of a random map, the mask of a saved game's id and
// the value of a joiner without that save: the same on every node.
constexpr uint32_t kRandomMapValue = 0x524E444Du;
constexpr uint32_t kSavedGameMask = 0x5A5A17C3u;
constexpr uint32_t kMissingSaveValue = 0x4D495353u;
// The longest program path taken.
constexpr size_t kMaxProgramPath = 1000;

// Computes the four file checksums now into out (type byte, bytes 17 to 24 zero).
void ComputeAssetChecksums(uint8_t out[kPacketLength]);
// The process's packet, made on the first call.
const uint8_t* BuildAssetChecksums();
// The settings checksum over a packet's file checksums, the version text
// and every sim-affecting variable in name order.
uint32_t ComputeSettingsChecksum(const uint8_t* assets);
// The process's settings checksum, made on the first call.
uint32_t GetProcessSettingsChecksum();
// The first 32 bits of a saved-game id (its first field).
uint32_t SavedGameIdHead(const plat::Guid& id);
// Whether name is a bare file name of at most maxChars characters: no
// separator, no drive, no leading dot.
bool IsBareName(const char* name, size_t maxChars);

// The multiplayer saved games on disk, by id.
class SavedGameRegistry {
public:
    static SavedGameRegistry& Get();
    // Reads the save folder once; later calls do nothing until Clear.
    void Build();
    void Clear();
    bool IsBuilt() const { return m_built; }
    // False when id has no entry.
    bool Find(const plat::Guid& id, std::string& fileName, int32_t& slotValue) const;
    // One listed save; a path whose file name is not bare is left out.
    void Add(const plat::Guid& id, const char* path, int32_t value);

private:
    using Key = std::tuple<uint32_t, uint16_t, uint16_t, uint64_t>;
    static Key KeyOf(const plat::Guid& id);
    bool m_built = false;
    std::map<Key, std::string> m_names;
    std::map<Key, int32_t> m_slots;
};

}  // namespace AssetChecksums
