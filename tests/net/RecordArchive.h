// A binary archive that keeps every record written to it, for reading back
// what a replay or a save wrote.
#pragma once

#include <cstdint>
#include <vector>

#include "services/File.h"

class RecordArchive : public FileWriter {
public:
    RecordArchive() { SetBinary(true); }
    plat::FileStream* GetFILE() override { return nullptr; }
    bool WriteRecord(int32_t, int32_t length, const void* data) override {
        records.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return true;
    }
    int Printf(const char*, ...) override { return 1; }
    void Seek(int64_t) override {}
    int64_t Tell() override { return 0; }
    std::vector<std::vector<uint8_t>> records;
};
