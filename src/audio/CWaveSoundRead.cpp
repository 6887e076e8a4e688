/*
 * Parses a wave file held wholly in memory and hands out its sample bytes. Open and OpenMemory
 * both end in OpenBytes, which reads the header and then rewinds to the "data" chunk. From there
 * Read copies from m_pos and counts m_data.size down, so the two must move together. Read, Reset
 * and Seek fail unless a file is open. One lock is shared by all readers, and it has to be
 * recursive because Open still holds it when it reaches Reset.
 */
#include "audio/CWaveSoundRead.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/LFileSystem.h"
#include "core/LittleEndian.h"
#include "core/LLog.h"

namespace {

// Packs the letters lowest byte first, so the result equals what LEGetU32 reads from the file:
// "RIFF" gives 0x46464952. The uint8_t casts keep a negative char from spreading its sign into the
// upper bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kRiff = FourCc('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCc('L', 'I', 'S', 'T');
constexpr uint32_t kWave = FourCc('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = FourCc('f', 'm', 't', ' ');
constexpr uint32_t kData = FourCc('d', 'a', 't', 'a');

std::recursive_mutex g_waveMutex;
bool g_waveMutexCreated = false;

#define WAVE_ERROR(...) LLOG(LogDefaultSource(), LOG_WARN, __VA_ARGS__)

}  // namespace

void CreateWaveReadMutex() { g_waveMutexCreated = true; }
void CloseWaveReadMutex() { g_waveMutexCreated = false; }

// The lock is process-local and always exists, so readers used before the
// audio manager (tools, tests) are serialised too.
AutoMutex::AutoMutex() {
    // A failed lock ends the process, since going on would touch the reader unguarded. _Exit runs
    // no destructors or exit handlers, hence the log flush before it.
    try {
        g_waveMutex.lock();
    } catch (...) {
        LLOG(LogDefaultSource(), LOG_WARN, "CWaveSoundRead: couldn't acquire mutex");
        LogFlushAll();
        std::_Exit(-1);
    }
}
AutoMutex::~AutoMutex() { g_waveMutex.unlock(); }

CWaveSoundRead::~CWaveSoundRead() = default;

// The caller owns the reader; the virtual base destructor lets it be deleted through the base
// pointer.
CWaveSoundRead* CreateWaveSoundRead() { return new CWaveSoundRead_Win32; }

CWaveSoundRead_Win32::~CWaveSoundRead_Win32() {
    AutoMutex lock;
    m_open = false;
    m_file.clear();
    // The base destructor frees nothing, so the format has to go here.
    delete m_format;
    m_format = nullptr;
}

int32_t CWaveSoundRead_Win32::Open(const char* fileName) {
    m_fileName = fileName ? fileName : "";
    AutoMutex lock;
    std::vector<uint8_t> bytes;
    bool found = false;
    if (g_pDataFileSystem && fileName) {
        if (LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(fileName)) {
            // Read straight into the reader's own bytes: a wave is held once.
            bytes.resize(file->m_size);
            // An empty file counts as found; the header parse then refuses it with error 1.
            found = file->m_size == 0 || g_pDataFileSystem->LoadFile(file, bytes.data(), file->m_size);
        }
    }
    if (!found) {
        delete m_format;
        m_format = nullptr;
        WAVE_ERROR("WAVE READ ERROR 11");
        WAVE_ERROR("WAVE READ ERROR 19: 0x%x", unsigned(kWaveFail));
        return kWaveFail;
    }
    return OpenBytes(fileName, std::move(bytes));
}

int32_t CWaveSoundRead_Win32::OpenMemory(const char* name, const uint8_t* bytes, size_t size) {
    m_fileName = name ? name : "";
    AutoMutex lock;
    // The bytes are copied, so the caller's buffer may go away once this returns.
    return OpenBytes(name, std::vector<uint8_t>(bytes, bytes + size));
}

// Expects the lock to be held by the caller. The old format is dropped first, so a failed open
// leaves GetFormat returning null.
int32_t CWaveSoundRead_Win32::OpenBytes(const char*, std::vector<uint8_t>&& bytes) {
    delete m_format;
    m_format = nullptr;
    m_file = std::move(bytes);
    m_pos = 0;
    // Set before Reset, because StartWaveDataRead refuses a reader that isn't open.
    m_open = true;
    m_riff = RiffChunk{};
    m_data = RiffChunk{};
    const int32_t header = ReadWaveHeader();
    if (header != 0) {
        m_open = false;
        m_file.clear();
        WAVE_ERROR("WAVE READ ERROR 12: 0x%x", unsigned(header));
        WAVE_ERROR("WAVE READ ERROR 19: 0x%x", unsigned(header));
        return header;
    }
    const int32_t reset = Reset();
    if (reset != 0) WAVE_ERROR("WAVE READ ERROR 20: 0x%x", unsigned(reset));
    return reset;
}

// Copies at most what is left and returns that count, so callers detect a short read by comparing
// it with what they asked for.
uint32_t CWaveSoundRead_Win32::ReadBytes(void* out, uint32_t count) {
    const size_t left = m_pos < m_file.size() ? m_file.size() - m_pos : 0;
    const uint32_t n = uint32_t(count < left ? count : left);
    if (n) std::memcpy(out, m_file.data() + m_pos, n);
    m_pos += n;
    return n;
}

// Walks the chunk headers from m_pos; a findId of 0 accepts the first chunk. In a plain file
// "RIFF" at 0 has its data at 8 and leaves m_pos at 12; a 16-byte "fmt " there has its data at 20,
// so the next header is at 36. On failure the chunk may hold the last header looked at, not a
// match.
bool CWaveSoundRead_Win32::Descend(RiffChunk& chunk, const RiffChunk* parent, uint32_t findId) {
    // The search never leaves the parent's data nor the file.
    size_t end = m_file.size();
    if (parent) {
        const size_t parentEnd = size_t(parent->dataOffset) + parent->size;
        if (parentEnd < end) end = parentEnd;
    }
    for (;;) {
        // A header takes 8 bytes, so this must pass before the id and size are read. It also keeps
        // the room computed below from wrapping.
        if (m_pos + 8 > end) return false;
        const uint8_t* p = m_file.data() + m_pos;
        chunk.id = LEGetU32(p);
        chunk.size = LEGetU32(p + 4);
        chunk.formType = 0;
        chunk.dataOffset = uint32_t(m_pos + 8);
        const size_t room = end - chunk.dataOffset;
        if (chunk.id == kRiff || chunk.id == kList) {
            if (room < 4) return false;
            chunk.formType = LEGetU32(p + 8);
        }
        if (findId == 0 || chunk.id == findId) {
            // A found chunk holds no more than its parent and the file.
            if (parent && chunk.size > room) chunk.size = uint32_t(room);
            // For "RIFF" and "LIST" the position also passes the 4-byte form type, so the next
            // search starts on the first inner header.
            m_pos = chunk.dataOffset + (chunk.formType || chunk.id == kRiff || chunk.id == kList ? 4 : 0);
            return true;
        }
        // Skip the chunk (padded to an even size); one running past the end stops the search.
        const uint64_t next = uint64_t(chunk.dataOffset) + chunk.size + (chunk.size & 1);
        if (next > end) return false;
        m_pos = size_t(next);
    }
}

// Moves to the header after the chunk, counting the pad byte: data at 100 with size 5 ends at 106.
// The sum is 64-bit so that a huge size can't wrap, and the position stops at the end of the file.
bool CWaveSoundRead_Win32::Ascend(const RiffChunk& chunk) {
    const uint64_t next = uint64_t(chunk.dataOffset) + chunk.size + (chunk.size & 1);
    m_pos = size_t(next < m_file.size() ? next : m_file.size());
    return true;
}

int32_t CWaveSoundRead_Win32::ReadWaveHeader() {
    m_pos = 0;
    if (!Descend(m_riff, nullptr, 0)) {
        WAVE_ERROR("WAVE READ ERROR 1");
        return kWaveFail;
    }
    if (m_riff.id != kRiff || m_riff.formType != kWave) {
        WAVE_ERROR("WAVE READ ERROR 2");
        return kWaveFail;
    }
    // A RIFF size past the end of the file (a file still being written) is
    // taken as the bytes present.
    if (size_t(m_riff.dataOffset) + m_riff.size > m_file.size())
        m_riff.size = uint32_t(m_file.size() - m_riff.dataOffset);
    RiffChunk fmt;
    if (!Descend(fmt, &m_riff, kFmt)) {
        WAVE_ERROR("WAVE READ ERROR 3");
        return kWaveFail;
    }
    // The fixed fields read below take 16 bytes.
    if (fmt.size < 16) {
        WAVE_ERROR("WAVE READ ERROR 4");
        return kWaveFail;
    }
    const size_t fmtEnd = size_t(fmt.dataOffset) + fmt.size;
    uint8_t pcm[16];
    if (ReadBytes(pcm, 16) != 16) {
        WAVE_ERROR("WAVE READ ERROR 5");
        return kWaveFail;
    }
    // Kept in a local until the whole chunk has parsed, so m_format never points at a half-filled
    // format. Each failure below must delete it.
    auto* format = new (std::nothrow) WaveFormatEx;
    if (!format) {
        WAVE_ERROR("WAVE READ ERROR 6");
        return kWaveFail;
    }
    format->formatTag = LEGetU16(pcm);
    format->channels = LEGetU16(pcm + 2);
    format->samplesPerSec = LEGetU32(pcm + 4);
    format->avgBytesPerSec = LEGetU32(pcm + 8);
    format->blockAlign = LEGetU16(pcm + 12);
    format->bitsPerSample = LEGetU16(pcm + 14);
    // Tag 1 is plain PCM, which has no extra bytes; extraSize then stays 0.
    if (format->formatTag != 1) {
        uint8_t extra[2];
        if (m_pos + 2 > fmtEnd || ReadBytes(extra, 2) != 2) {
            delete format;
            WAVE_ERROR("WAVE READ ERROR 7");
            return kWaveFail;
        }
        format->extraSize = LEGetU16(extra);
        // The extra bytes must lie inside the "fmt " chunk.
        if (m_pos + format->extraSize > fmtEnd) {
            delete format;
            WAVE_ERROR("WAVE READ ERROR 9");
            return kWaveFail;
        }
        format->extra.resize(format->extraSize);
        if (ReadBytes(format->extra.data(), format->extraSize) != format->extraSize) {
            delete format;
            WAVE_ERROR("WAVE READ ERROR 9");
            return kWaveFail;
        }
    }
    if (!Ascend(fmt)) {
        delete format;
        WAVE_ERROR("WAVE READ ERROR 10");
        return kWaveFail;
    }
    m_format = format;
    return 0;
}

int32_t CWaveSoundRead_Win32::StartWaveDataRead() {
    // Skips the form type, offset 12 in a plain file, and searches from the first inner chunk
    // again. That finds "data" whatever chunks stand before it, and restores the size that Read
    // has counted down.
    const size_t start = size_t(m_riff.dataOffset) + 4;
    if (!m_open || start > m_file.size()) {
        WAVE_ERROR("WAVE READ ERROR 13");
        return kWaveFail;
    }
    m_pos = start;
    if (!Descend(m_data, &m_riff, kData)) {
        WAVE_ERROR("WAVE READ ERROR 14");
        return kWaveFail;
    }
    // Never more samples than the file (and its RIFF chunk) holds.
    const size_t end = size_t(m_riff.dataOffset) + m_riff.size;
    const size_t present = end > m_data.dataOffset ? end - m_data.dataOffset : 0;
    if (m_data.size > present) m_data.size = uint32_t(present);
    return 0;
}

int32_t CWaveSoundRead_Win32::Reset() {
    AutoMutex lock;
    return StartWaveDataRead();
}

// A request past the end is cut to what remains: with 10 bytes left, asking for 4096 gives 10, and
// the next call succeeds with 0. A null buffer is accepted only with a count of 0.
int32_t CWaveSoundRead_Win32::Read(uint32_t count, uint8_t* buffer, uint32_t* bytesRead) {
    AutoMutex lock;
    if (bytesRead) *bytesRead = 0;
    if (!m_open || (!buffer && count)) {
        WAVE_ERROR("WAVE READ ERROR 15");
        return kWaveFail;
    }
    if (count > m_data.size) count = m_data.size;
    // GetSize returns this field, so after a Read it reports the bytes still to come.
    m_data.size -= count;
    if (ReadBytes(buffer, count) != count) {
        WAVE_ERROR("WAVE READ ERROR 17");
        return kWaveFail;
    }
    if (bytesRead) *bytesRead = count;
    return 0;
}

// Frees the bytes but keeps m_format and m_data, so GetFormat and GetSize still answer. Reset
// can't revive the reader; it needs a new Open.
int32_t CWaveSoundRead_Win32::Close() {
    AutoMutex lock;
    m_open = false;
    m_file.clear();
    m_file.shrink_to_fit();
    return 0;
}

int32_t CWaveSoundRead_Win32::Seek(uint32_t offset) {
    AutoMutex lock;
    const uint64_t target = uint64_t(m_riff.dataOffset) + 4 + offset;
    if (!m_open || target > m_file.size()) {
        WAVE_ERROR("WAVE READ ERROR 21");
        return kWaveFail;
    }
    m_pos = size_t(target);
    m_data.size = offset < m_data.size ? m_data.size - offset : 0;
    return 0;
}
