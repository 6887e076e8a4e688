// The core library's file handle. LFile does no input or output itself: it
// owns one worker, chosen when the file is opened, that reads and writes a C
// stream on disk (LFileWorkerStd) or a block of memory (LFileWorkerBuff). A
// closed file holds the shared do-nothing worker, so every call is safe.
// Opening for reading goes through the data file system, so files are found
// by their path inside it without regard to case or separator.
#pragma once

#include <cstdint>

#include "core/LFileSystem.h"
#include "core/LStr.h"
#include "platform/PlatFiles.h"

// Result codes of every worker operation.
enum LFileResult : int32_t {
    LFILE_OK = 0,
    LFILE_EOF = 1,           // disk read that got nothing at the end
    LFILE_NO_FILE = 2,       // not open, or the open failed
    LFILE_NULL_CLOSE = 3,    // close of the null worker
    LFILE_NOTHING_READ = 4,  // end of data or read error; also the null worker's size
    LFILE_SHORT_WRITE = 5,   // not everything written
    LFILE_SEEK_FAILED = 6,   // refused, or an origin other than 0, 1, 2
    LFILE_NULL_TELL = 7,
    LFILE_NULL_FLUSH = 8,
};

// Seek origins.
enum : int32_t { LFILE_SEEK_SET = 0, LFILE_SEEK_CUR = 1, LFILE_SEEK_END = 2 };

class LFileWorker {
public:
    virtual ~LFileWorker() = default;
    virtual int32_t Close() = 0;
    virtual int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) = 0;
    // One line with its '\n', at most size - 1 characters, terminated.
    virtual int32_t ReadLine(char* buffer, uint32_t size, uint32_t* length) = 0;
    virtual int32_t Write(const void* data, uint32_t count, uint32_t* countWritten) = 0;
    virtual int32_t Seek(int64_t offset, int32_t origin) = 0;
    virtual int32_t Tell(uint64_t* position) = 0;
    virtual int32_t GetSize(uint64_t* size) = 0;
    virtual int32_t Flush() = 0;
};

class LFileWorkerStd : public LFileWorker {
public:
    LFileWorkerStd(const char* path, const char* mode, int32_t* result);
    // A file of a file system: tries its disk path and its path inside the
    // file system, in the order its directory's mount calls for.
    LFileWorkerStd(const LFileSystem::File* file, const char* mode, int32_t* result);
    ~LFileWorkerStd() override { m_stream.Close(); }

    int32_t Close() override;
    int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) override;
    int32_t ReadLine(char* buffer, uint32_t size, uint32_t* length) override;
    int32_t Write(const void* data, uint32_t count, uint32_t* countWritten) override;
    int32_t Seek(int64_t offset, int32_t origin) override;
    int32_t Tell(uint64_t* position) override;
    int32_t GetSize(uint64_t* size) override;
    int32_t Flush() override;

private:
    plat::FileStream m_stream;
};

class LFileWorkerBuff : public LFileWorker {
public:
    // Over a caller's block (not owned); result 2 for null data.
    LFileWorkerBuff(void* data, uint32_t length, int32_t* result);
    // Read-only: writes report 5.
    LFileWorkerBuff(const void* data, uint32_t length, int32_t* result);
    // Takes a block allocated with new[]; freed on Close.
    static LFileWorkerBuff* TakeOwnership(uint8_t* data, uint32_t length);
    ~LFileWorkerBuff() override { Close(); }

    int32_t Close() override;
    int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) override;
    int32_t ReadLine(char* buffer, uint32_t size, uint32_t* length) override;
    int32_t Write(const void* data, uint32_t count, uint32_t* countWritten) override;
    int32_t Seek(int64_t offset, int32_t origin) override;
    int32_t Tell(uint64_t* position) override;
    int32_t GetSize(uint64_t* size) override;
    int32_t Flush() override;

private:
    LFileWorkerBuff() = default;

    uint8_t* m_start = nullptr;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_end = nullptr;
    bool m_owned = false;
    bool m_writable = false;
};

class LFileWorkerNull : public LFileWorker {
public:
    // The shared instance that stands for the absence of a worker.
    static LFileWorkerNull* Get();

    int32_t Close() override { return LFILE_NULL_CLOSE; }
    int32_t Read(void*, uint32_t, uint32_t* countRead) override;
    int32_t ReadLine(char* buffer, uint32_t size, uint32_t* length) override;
    int32_t Write(const void*, uint32_t, uint32_t* countWritten) override;
    int32_t Seek(int64_t, int32_t) override { return LFILE_SEEK_FAILED; }
    int32_t Tell(uint64_t* position) override;
    int32_t GetSize(uint64_t* size) override;
    int32_t Flush() override { return LFILE_NULL_FLUSH; }
};

class LFile {
public:
    LFile() = default;
    virtual ~LFile() { LFile::Close(); }
    LFile(const LFile&) = delete;
    LFile& operator=(const LFile&) = delete;

    // Reads go through the data file system: a path it does not hold gives 2.
    // Paths beginning with '.', writing modes, force disk and the absence of
    // a data file system open the path on disk directly.
    int32_t Open(const char* path, const char* mode, bool forceDisk = false);
    // Reads from or writes into the caller's block; the name is "(BUFFER)".
    int32_t OpenBuffer(void* data, uint32_t length);
    int32_t OpenBuffer(const void* data, uint32_t length);
    virtual int32_t Close();

    int32_t Read(void* buffer, uint32_t count, uint32_t* countRead = nullptr) {
        uint32_t n = 0;
        const int32_t r = m_worker->Read(buffer, count, &n);
        if (countRead) *countRead = n;
        return r;
    }
    int32_t ReadLine(char* buffer, uint32_t size, uint32_t* length = nullptr) {
        uint32_t n = 0;
        const int32_t r = m_worker->ReadLine(buffer, size, &n);
        if (length) *length = n;
        return r;
    }
    int32_t Write(const void* data, uint32_t count, uint32_t* countWritten = nullptr) {
        uint32_t n = 0;
        const int32_t r = m_worker->Write(data, count, &n);
        if (countWritten) *countWritten = n;
        return r;
    }
    int32_t Seek(int64_t offset, int32_t origin) { return m_worker->Seek(offset, origin); }
    int32_t Tell(uint64_t* position) { return m_worker->Tell(position); }
    int32_t GetSize(uint64_t* size) { return m_worker->GetSize(size); }
    int32_t Flush() { return m_worker->Flush(); }
    // Formats into an 8192-byte buffer and writes the text without terminator.
    int32_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsOpen() const { return m_worker != LFileWorkerNull::Get(); }
    const char* GetName() const { return m_name.c_str(); }
    LFileWorker* GetWorker() const { return m_worker; }

protected:
    void SetWorker(LFileWorker* worker, int32_t result, const char* name);

    LStr m_name;
    LFileWorker* m_worker = LFileWorkerNull::Get();
};
