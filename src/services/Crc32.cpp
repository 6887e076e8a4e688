/*
 * Computes a running CRC over bytes, integers, strings and files, and builds checksums of single
 * files and folder trees on it. Everything ends in AddBytes, so the order of calls determines the
 * result. The tree checksum therefore gathers its folders first and sorts both folders and file
 * names before reading any contents. A separate function rounds up map transfer sizes.
 */
#include "services/Crc32.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatFiles.h"

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Each step shifts out the top bit and applies the polynomial when that bit was set, so
        // entry i is the effect of byte i after eight steps.
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

std::string Lower(const char* text) {
    std::string s(text);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

using FolderIds = std::vector<std::pair<uint64_t, uint64_t>>;

// Appends folder and, depth first, every folder below it not starting with '.'.
// A folder link back to a folder on the way down (a loop) is left out.
void CollectFolders(const std::string& folder, std::vector<std::string>& out, FolderIds& path) {
    uint64_t device = 0, inode = 0;
    const bool known = plat::GetFileIdentity(folder.c_str(), device, inode);
    // Only the folders above this one are compared, so a folder reached through two separate links
    // is listed twice, while a loop ends here. Without a known identity there is no loop check.
    if (known && std::find(path.begin(), path.end(), std::make_pair(device, inode)) != path.end()) return;
    out.push_back(folder);
    plat::DirectoryWalk walk;
    if (!walk.Begin(folder.c_str(), nullptr)) return;
    std::vector<std::string> children;
    plat::FindData entry;
    while (walk.Next(entry)) {
        if (entry.isDirectory && entry.name[0] != '.') children.push_back(folder + "\\" + Lower(entry.name));
    }
    // The children were gathered first so that this walk is closed before the recursion opens
    // others.
    walk.Close();
    if (known) path.emplace_back(device, inode);
    for (const std::string& child : children) CollectFolders(child, out, path);
    if (known) path.pop_back();
}

}  // namespace

void Crc32::AddBytes(const void* bytes, int64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Undoes the final inversion of the previous call so that the calculation continues; the
    // initial 0 becomes the starting value 0xFFFFFFFF.
    uint32_t crc = ~m_crc;
    for (int64_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ p[i]) & 0xFF];
    m_crc = ~crc;
}

void Crc32::AddInt(int32_t value) {
    const uint32_t v = uint32_t(value);
    // Split by shifts so that the result does not depend on the machine's byte order.
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    AddBytes(bytes, 4);
}

void Crc32::AddString(const char* text) {
    if (text) AddBytes(text, int64_t(std::strlen(text)));
}

void Crc32::AddFile(const char* path) {
    plat::FileStream stream;
    if (!stream.Open(path, "rb")) return;
    std::vector<uint8_t> block(kFileBlock);
    for (;;) {
        const size_t got = stream.Read(block.data(), block.size());
        AddBytes(block.data(), int64_t(got));
        // A short block marks the end; a file of exactly 16384 bytes takes a second read that
        // returns 0.
        if (got < block.size()) break;
    }
}

uint32_t ChecksumFile(const char* path) {
    Crc32 crc;
    crc.AddFile(path);
    return crc.Get();
}

uint32_t ChecksumAddonFile(const char* name, const char* folder) {
    Crc32 crc;
    const std::string addon = std::string("Addon\\") + name;
    const std::string local = std::string(folder) + "\\" + name;
    if (plat::PathExists(addon.c_str())) {
        crc.AddFile(addon.c_str());
    } else if (plat::PathExists(local.c_str())) {
        crc.AddFile(local.c_str());
    }
    return crc.Get();
}

uint32_t ChecksumFolderTree(const char* extension, const char* root) {
    Crc32 crc;
    std::vector<std::string> folders;
    folders.push_back("addon");
    FolderIds path;
    // Adds root and its subfolders, whereas "addon" above is entered without its subfolders.
    CollectFolders(Lower(root), folders, path);
    // Byte order of the lower-cased names, whatever order the disk lists them in.
    std::sort(folders.begin(), folders.end());
    const std::string pattern = std::string("*.") + extension;
    for (const std::string& folder : folders) {
        if (folder == "q3d\\chunks") continue;
        plat::DirectoryWalk walk;
        if (!walk.Begin(folder.c_str(), pattern.c_str())) continue;
        std::vector<std::string> files;
        plat::FindData entry;
        while (walk.Next(entry)) {
            if (!entry.isDirectory) files.push_back(Lower(entry.name));
        }
        walk.Close();
        std::sort(files.begin(), files.end());
        // Only contents enter the CRC, so a renamed file matters only if its place in the order
        // changes.
        for (const std::string& file : files) crc.AddFile((folder + "\\" + file).c_str());
    }
    return crc.Get();
}

uint32_t MapTransferSize(const MapTransferSizes& sizes) {
    constexpr uint64_t kBlock = 480;
    uint64_t total = 0;
    for (const auto& f : sizes.files) {
        if (f.present) total += f.size;
    }
    // Adding 479 before the division rounds up: 481 gives 960, 480 stays 480 and 0 stays 0.
    return uint32_t((total + kBlock - 1) / kBlock * kBlock);
}
