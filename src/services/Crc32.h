// The 32-bit CRC that the game's checksums are built with (CRC-32/BZIP2:
// polynomial 0x04C11DB7, most significant bit first, initial value and final
// XOR 0xFFFFFFFF). The accumulator holds the finished value between calls,
// so a sequence of calls gives the CRC of the concatenated bytes.
//
// Also the checksums of files and folder trees that the machines of a
// multiplayer game compare, and the block rounding of the map transfer.
//
// Threads: any; an accumulator is not shared without outside locking.
#pragma once

#include <cstdint>

class Crc32 {
public:
    static constexpr int kFileBlock = 16384;

    uint32_t Get() const { return m_crc; }
    void AddBytes(const void* bytes, int64_t length);
    // The four bytes of value, least significant first.
    void AddInt(int32_t value);
    void AddIntAt(const int32_t* value) { AddInt(*value); }
    // Without the terminator.
    void AddString(const char* text);
    // A missing file adds nothing. The file is read in blocks of kFileBlock.
    void AddFile(const char* path);

private:
    uint32_t m_crc = 0;
};

// The CRC of one file (0 when it is missing).
uint32_t ChecksumFile(const char* path);
// "Addon\<name>" when it exists, else "<folder>\<name>", else nothing.
uint32_t ChecksumAddonFile(const char* name, const char* folder);
// Every "*.<extension>" file of "addon" and of root and the folders below it
// (names lower-cased and sorted, hidden folders and "q3d\chunks" left out).
uint32_t ChecksumFolderTree(const char* extension, const char* root);

// Up to three file sizes of a map transfer, each with a present flag.
struct MapTransferSizes {
    struct Entry {
        uint32_t size = 0;
        bool present = false;
    } files[3];
};
// The sum of the present sizes rounded up to whole 480-byte blocks.
uint32_t MapTransferSize(const MapTransferSizes& sizes);
