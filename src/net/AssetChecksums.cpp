/*
 * Hashes the game data into a packet, then hashes that packet together with the version text and
 * the sim-affecting variables into one settings value. The process-wide results sit in function
 * statics that are filled on first use and never refreshed, so the services must be installed and
 * the variables final before then. The saved-game registry is separate: Build pulls the listed
 * saves through the service callback into Add, and Find answers from the two maps that Add fills.
 */
#include "net/AssetChecksums.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "net/Net.h"
#include "platform/PlatCrash.h"
#include "services/Crc32.h"

LCONFIG_DEFINE_INT(cfg_crcExecutable, 0, true);
LCONFIG_DEFINE_INT(g_hostReflectPostSetup, 1, true);

NetChecksumServices& GetNetChecksumServices() {
    static NetChecksumServices s_services;
    return s_services;
}

namespace AssetChecksums {

void ComputeAssetChecksums(uint8_t out[kPacketLength]) {
    std::memset(out, 0, size_t(kPacketLength));
    out[0] = 10;
    LEPutU32(out + kModel, ChecksumFolderTree("q3d", "q3d"));
    uint32_t program = 0;
    char path[kMaxProgramPath + 1] = {};
    // With the setting at 0, or when no path is found, program stays 0 and the XOR below leaves
    // just the checksum of "rts_cfg.h".
    if (cfg_crcExecutable != 0 && plat::GetExecutablePath(path, sizeof path)) program = ChecksumFile(path);
    LEPutU32(out + kProgram, program ^ ChecksumFile("rts_cfg.h"));
    LEPutU32(out + kData, ChecksumFile("db.pak") ^ ChecksumFolderTree("odf", "odf"));
    LEPutU32(out + kAi, ChecksumFolderTree("aip", "ai") ^ ChecksumFolderTree("frm", "ai"));
}

const uint8_t* BuildAssetChecksums() {
    static uint8_t s_packet[kPacketLength];
    static bool s_built = false;
    if (!s_built) {
        s_built = true;
        ComputeAssetChecksums(s_packet);
    }
    // Callers share this one buffer, in which the map and restored-slot fields are still zero.
    return s_packet;
}

uint32_t ComputeSettingsChecksum(const uint8_t* assets) {
    Crc32 crc;
    // The order of everything fed in is part of the result, so reordering these offsets or the
    // steps below changes the checksum.
    for (int32_t at : {kModel, kProgram, kData, kAi}) crc.AddInt(int32_t(LEGetU32(assets + at)));
    const NetChecksumServices& services = GetNetChecksumServices();
    crc.AddString(services.versionString ? services.versionString() : "v1.030");
    // Name order: the registry's own order follows static initialisation,
    // which differs between two builds of one source.
    std::vector<std::string> names;
    LConfigValue::Iterator it;
    LConfigValue::BeginIteration(it);
    while (const char* name = LConfigValue::NextName(it)) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!LConfigValue::IsSimAffecting(name.c_str())) continue;
        LStr text;
        const char* value = LConfigValue::FormatValue(name.c_str(), text);
        // A variable without a formatted value is skipped whole, before its name goes in.
        if (!value) continue;
        crc.AddString(name.c_str());
        crc.AddString(value);
    }
    return crc.Get();
}

uint32_t GetProcessSettingsChecksum() {
    static bool s_built = false;
    static uint32_t s_checksum = 0;
    if (!s_built) {
        s_built = true;
        s_checksum = ComputeSettingsChecksum(BuildAssetChecksums());
    }
    return s_checksum;
}

uint32_t SavedGameIdHead(const plat::Guid& id) { return LEGetU32(id.bytes); }

bool IsBareName(const char* name, size_t maxChars) {
    if (!name || !name[0] || name[0] == '.') return false;
    const size_t length = std::strlen(name);
    if (length > maxChars) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

SavedGameRegistry& SavedGameRegistry::Get() {
    static SavedGameRegistry s_registry;
    return s_registry;
}

SavedGameRegistry::Key SavedGameRegistry::KeyOf(const plat::Guid& id) {
    const uint8_t* b = id.bytes;
    uint64_t tail = 0;
    // The last eight bytes are packed first byte highest, unlike the little-endian fields before
    // them: a tail ending in 01 02 gives 0x0102.
    for (int i = 8; i < 16; ++i) tail = tail << 8 | b[i];
    return Key(LEGetU32(b), uint16_t(b[4] | b[5] << 8), uint16_t(b[6] | b[7] << 8), tail);
}

void SavedGameRegistry::Build() {
    if (m_built) return;
    // Set before the service is looked up, so a Build without a service leaves the registry empty
    // until Clear.
    m_built = true;
    const NetChecksumServices& services = GetNetChecksumServices();
    if (!services.forEachMultiplayerSave) return;
    services.forEachMultiplayerSave(
        [](const plat::Guid& id, const char* path, int32_t value, void* self) {
            static_cast<SavedGameRegistry*>(self)->Add(id, path, value);
        },
        this);
}

void SavedGameRegistry::Add(const plat::Guid& id, const char* path, int32_t value) {
    if (!path) return;
    // Keeps what follows the last separator of either kind: "save/a.sav" gives "a.sav". A path
    // ending in a separator gives an empty name, which IsBareName refuses.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // The set-up's map file field holds 31 characters.
    if (!IsBareName(name, 31)) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Saved game \"%s\" left out of the registry: not a bare short name\n",
             path);
        return;
    }
    const Key key = KeyOf(id);
    // Both maps are written under the same key, and a repeated id replaces the earlier entry.
    m_names[key] = name;
    m_slots[key] = value;
}

void SavedGameRegistry::Clear() {
    m_names.clear();
    m_slots.clear();
    m_built = false;
}

bool SavedGameRegistry::Find(const plat::Guid& id, std::string& fileName, int32_t& slotValue) const {
    const Key key = KeyOf(id);
    const auto name = m_names.find(key);
    // On a miss, both output arguments keep their old values.
    if (name == m_names.end()) return false;
    fileName = name->second;
    const auto slot = m_slots.find(key);
    slotValue = slot == m_slots.end() ? 0 : slot->second;
    return true;
}

}  // namespace AssetChecksums
