// The wave file reader: opens a RIFF "WAVE" file through the data file
// system, parses its format, finds the samples and hands them out in
// portions. Every chunk size read from the file is checked against the
// chunk that holds it and against the bytes present, so a damaged file is
// refused with a numbered log line, never read past its end.
//
// Threads: the main thread and the sound-loading worker; every operation
// but GetSize holds the process-wide "CWaveSoundRead mutex".
// State: presentation (sound loading only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LStr.h"

constexpr int32_t kWaveFail = int32_t(0x80004005u);  // the general failure code

// The 16 bytes of the PCM format, the extra size and the extra bytes.
struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    std::vector<uint8_t> extra;
    // 18 bytes and the extra bytes.
    uint32_t ByteSize() const { return 18u + extraSize; }
};

// One chunk as the reader descends into it.
struct RiffChunk {
    uint32_t id = 0;
    uint32_t size = 0;        // data bytes (counts down for "data" as it is read)
    uint32_t formType = 0;    // "RIFF" and "LIST" only
    uint32_t dataOffset = 0;  // file offset of the data (the form type for "RIFF")
};

void CreateWaveReadMutex();
void CloseWaveReadMutex();

// Holds "CWaveSoundRead mutex" for a scope; re-entrant on one thread.
class AutoMutex {
public:
    AutoMutex();
    ~AutoMutex();
    AutoMutex(const AutoMutex&) = delete;
    AutoMutex& operator=(const AutoMutex&) = delete;
};

class CWaveSoundRead {
public:
    virtual ~CWaveSoundRead();
    virtual int32_t Open(const char* fileName) = 0;
    virtual int32_t Reset() = 0;
    virtual int32_t Read(uint32_t count, uint8_t* buffer, uint32_t* bytesRead) = 0;
    virtual int32_t Close() = 0;
    virtual uint32_t GetSize() const = 0;
    virtual int32_t Seek(uint32_t offset) = 0;

    // None until a file is open.
    const WaveFormatEx* GetFormat() const { return m_format; }
    const char* GetFileName() const { return m_fileName.c_str(); }

protected:
    WaveFormatEx* m_format = nullptr;
    LStr m_fileName;
};

// Reads through the data file system (paths may use '\' and any case).
class CWaveSoundRead_Win32 : public CWaveSoundRead {
public:
    CWaveSoundRead_Win32() = default;
    ~CWaveSoundRead_Win32() override;

    int32_t Open(const char* fileName) override;
    int32_t Reset() override;
    int32_t Read(uint32_t count, uint8_t* buffer, uint32_t* bytesRead) override;
    int32_t Close() override;
    uint32_t GetSize() const override { return m_data.size; }
    int32_t Seek(uint32_t offset) override;

    // The same reader over bytes in memory (the fuzz target's way in).
    int32_t OpenMemory(const char* name, const uint8_t* bytes, size_t size);

private:
    int32_t OpenBytes(const char* name, std::vector<uint8_t>&& bytes);
    int32_t ReadWaveHeader();
    int32_t StartWaveDataRead();
    // Finds id among the chunks from the current position to the end of
    // parent (or of the file) and descends into it.
    bool Descend(RiffChunk& chunk, const RiffChunk* parent, uint32_t findId);
    bool Ascend(const RiffChunk& chunk);
    uint32_t ReadBytes(void* out, uint32_t count);

    std::vector<uint8_t> m_file;
    bool m_open = false;
    size_t m_pos = 0;
    RiffChunk m_riff;
    RiffChunk m_data;
};

CWaveSoundRead* CreateWaveSoundRead();
