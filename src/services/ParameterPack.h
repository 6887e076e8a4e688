// The packed parameter database: every object definition file of the data
// tree parsed once into "db.pak" (and its big-endian twin "dbx.pak", which
// this program only writes). Loaded once at start-up; a ParameterDB whose
// file is in the pack copies its entries from there instead of reading and
// parsing the file.
//
// "db.pak" (32-bit little-endian integers):
//   "MDPK", N, N index entries of 120 bytes, the data block.
//   Index entry: name (100 bytes, zero-padded), text offset, text size (file
//   length + 1), key table offset, key count K, include count I.
//   Data block: every file's processed text and a zero, in index order; then
//   per file its K key entries (file index, key offset, value offset) and at
//   once its I include links (index of the included file).
// A pack is outside input: every count, offset, size and include link is
// checked on load; a damaged pack is dropped and loose files are read.
//
// Threads: main thread (start-up, then read-only).
// State: read-only input, the same on every machine with the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LFileSystem.h"

constexpr uint32_t kPackIndexEntrySize = 120;
constexpr uint32_t kPackNameSize = 100;
constexpr uint32_t kPackKeyEntrySize = 12;
constexpr uint32_t kPackHeaderSize = 8;

struct ParameterPackEntry {
    char m_name[kPackNameSize];
    uint32_t m_textOffset;
    uint32_t m_textSize;
    uint32_t m_keyTableOffset;
    uint32_t m_keyCount;
    uint32_t m_includeCount;
};

// Collects every file of the visited directories whose name ends in "odf".
class DBFinder : public LFileSystem::Directory::Visitor {
public:
    explicit DBFinder(std::vector<LFileSystem::File*>& out) : m_out(out) {}
    void Visit(LFileSystem::Directory* directory) override;

private:
    std::vector<LFileSystem::File*>& m_out;
};

// Start-up: generates the pack when g_bGeneratePackFile is set, then loads
// "db.pak" when the data file system has it; otherwise clears g_bUsePackFile.
void BuildParameterPackFile();

// The pack images of the data file system's definition files (both forms);
// false when there are none or a file can't be read.
bool ParameterPackBuildImages(std::vector<uint8_t>& little, std::vector<uint8_t>& big);
// Writes "db.pak" and "dbx.pak" in the current directory from the data file
// system and rescans it; false on failure.
bool ParameterPackGenerate();

// Loads a pack image after checking it whole; false (and no pack) when it
// is damaged. source names it in log lines.
bool ParameterPackLoadFromMemory(const uint8_t* data, size_t size, const char* source = "db.pak");
// Loads "db.pak" from the data file system; false when absent or damaged.
bool ParameterPackLoad();
void ParameterPackRelease();
bool ParameterPackIsLoaded();

// The index position of a packed file (name compared without case), or -1;
// -1 unless g_bUsePackFile is set and the name ends in "odf".
int32_t ParameterPackFind(const char* fileName);
int32_t ParameterPackCount();
const ParameterPackEntry* ParameterPackGetEntry(int32_t index);
