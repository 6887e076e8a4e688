/*
 * Turns open requests into one of three kinds of worker and carries out their reads, writes and
 * seeks on a disk stream, on a memory block or on nothing. LFile::Open and OpenBuffer first close
 * what was open, then build a worker that reports a result code, and SetWorker either installs it
 * or puts the shared null worker in its place. Archive members end up as memory blocks, while
 * other files of the data file system end up as disk streams. Later calls reach whichever worker
 * is installed, so callers need not know where the bytes come from.
 */
#include "core/LFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A 'w' or 'a' anywhere in the mode counts, so "wb" and "ab" match while "rb" and "r+" do not and
// take the lookup in the data file system.
bool ModeWrites(const char* mode) { return std::strpbrk(mode, "wa") != nullptr; }

}  // namespace

// --- LFileWorkerStd ---

LFileWorkerStd::LFileWorkerStd(const char* path, const char* mode, int32_t* result) {
    const bool ok = path && mode && m_stream.Open(path, mode);
    if (result) *result = ok ? LFILE_OK : LFILE_NO_FILE;
}

LFileWorkerStd::LFileWorkerStd(const LFileSystem::File* file, const char* mode, int32_t* result) {
    bool ok = false;
    if (file && file->m_directory && mode) {
        LStr diskPath;
        LStr fsPath;
        file->GetDiskPath(diskPath);
        file->GetFullPath(fsPath);
        const LFileSystem::Directory* dir = file->m_directory;
        // This branch needs both a disk path that differs from the directory's own path, ignoring
        // case, and a zero scan flag.
        if (!dir->m_diskPath.EqualsNoCase(dir->m_path.c_str()) && dir->m_scanFlag == 0) {
            // A folder mounted over a scanned one: the scanned copy wins.
            plat::FileStream probe;
            // The probe only asks whether the file exists at that path. Once it does, the choice
            // is final: if opening it in the requested mode fails, the disk path is not tried.
            if (probe.Open(fsPath.c_str(), "rb")) {
                probe.Close();
                ok = m_stream.Open(fsPath.c_str(), mode);
            } else {
                ok = m_stream.Open(diskPath.c_str(), mode);
            }
        } else {
            // The second path is tried only when the first fails to open.
            ok = m_stream.Open(diskPath.c_str(), mode) || m_stream.Open(fsPath.c_str(), mode);
        }
    }
    if (result) *result = ok ? LFILE_OK : LFILE_NO_FILE;
}

int32_t LFileWorkerStd::Close() {
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    m_stream.Close();
    return LFILE_OK;
}

int32_t LFileWorkerStd::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    const size_t n = m_stream.Read(buffer, count);
    if (countRead) *countRead = static_cast<uint32_t>(n);
    // A short read still counts as success. With 10 bytes left, a request for 16 gives LFILE_OK
    // and a count of 10; only a read that gets nothing goes on to ask whether the stream is at its
    // end.
    if (n > 0) return LFILE_OK;
    return m_stream.AtEnd() ? LFILE_EOF : LFILE_NOTHING_READ;
}

int32_t LFileWorkerStd::ReadLine(char* buffer, uint32_t size, uint32_t* length) {
    if (length) *length = 0;
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    if (!buffer || size < 2) return LFILE_NOTHING_READ;
    // The stream takes an int, so a size above 0x7fffffff is capped rather than turning negative.
    const int limit = size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size);
    if (!m_stream.ReadLine(buffer, limit)) {
        buffer[0] = 0;
        return LFILE_NOTHING_READ;
    }
    if (length) *length = static_cast<uint32_t>(std::strlen(buffer));
    return LFILE_OK;
}

int32_t LFileWorkerStd::Write(const void* data, uint32_t count, uint32_t* countWritten) {
    if (countWritten) *countWritten = 0;
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    // A count of 0 never reaches the stream and succeeds, since 0 == 0 below.
    const size_t n = count ? m_stream.Write(data, count) : 0;
    if (countWritten) *countWritten = static_cast<uint32_t>(n);
    return n == count ? LFILE_OK : LFILE_SHORT_WRITE;
}

int32_t LFileWorkerStd::Seek(int64_t offset, int32_t origin) {
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    // An unknown origin is taken as the start of the file, whereas LFileWorkerBuff refuses it.
    if (origin != LFILE_SEEK_CUR && origin != LFILE_SEEK_END) origin = LFILE_SEEK_SET;
    return m_stream.Seek(offset, origin) ? LFILE_OK : LFILE_SEEK_FAILED;
}

int32_t LFileWorkerStd::Tell(uint64_t* position) {
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    const int64_t p = m_stream.Tell();
    if (position) *position = p < 0 ? 0 : static_cast<uint64_t>(p);
    return LFILE_OK;
}

int32_t LFileWorkerStd::GetSize(uint64_t* size) {
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    // The size is found by moving to the end, so the position is noted first and put back for the
    // next read or write.
    const int64_t here = m_stream.Tell();
    m_stream.Seek(0, LFILE_SEEK_END);
    const int64_t end = m_stream.Tell();
    m_stream.Seek(here, LFILE_SEEK_SET);
    if (size) *size = end < 0 ? 0 : static_cast<uint64_t>(end);
    return LFILE_OK;
}

int32_t LFileWorkerStd::Flush() {
    if (!m_stream.IsOpen()) return LFILE_NO_FILE;
    m_stream.Flush();
    return LFILE_OK;
}

// --- LFileWorkerBuff ---

LFileWorkerBuff::LFileWorkerBuff(void* data, uint32_t length, int32_t* result) {
    // Null data leaves m_start null, which the other methods take as "not open".
    if (data) {
        m_start = m_cursor = static_cast<uint8_t*>(data);
        m_end = m_start + length;
        m_writable = true;
    }
    if (result) *result = data ? LFILE_OK : LFILE_NO_FILE;
}

LFileWorkerBuff::LFileWorkerBuff(const void* data, uint32_t length, int32_t* result)
    : LFileWorkerBuff(const_cast<void*>(data), length, result) {
    // The constructor delegated to has just set this flag for non-null data, so it must be cleared
    // afterwards. Write checks it, which keeps the const_cast from leading to changes in a
    // constant block.
    m_writable = false;
}

LFileWorkerBuff* LFileWorkerBuff::TakeOwnership(uint8_t* data, uint32_t length) {
    LFileWorkerBuff* worker = new LFileWorkerBuff();
    worker->m_start = worker->m_cursor = data;
    worker->m_end = data ? data + length : nullptr;
    worker->m_owned = data != nullptr;
    worker->m_writable = data != nullptr;
    return worker;
}

int32_t LFileWorkerBuff::Close() {
    // Clearing m_owned and the pointers makes a second Close harmless, which matters because the
    // destructor calls Close again. A borrowed block is left to its caller.
    if (m_owned) {
        delete[] m_start;
        m_start = m_cursor = m_end = nullptr;
        m_owned = false;
    }
    return LFILE_OK;
}

int32_t LFileWorkerBuff::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (!m_start) return LFILE_NO_FILE;
    const size_t remaining = static_cast<size_t>(m_end - m_cursor);
    // With 2 bytes left, a request for 5 copies 2 and succeeds; the next one reports
    // LFILE_NOTHING_READ, as this worker never returns LFILE_EOF.
    const size_t n = count < remaining ? count : remaining;
    if (n == 0 || !buffer) return LFILE_NOTHING_READ;
    std::memcpy(buffer, m_cursor, n);
    m_cursor += n;
    if (countRead) *countRead = static_cast<uint32_t>(n);
    return LFILE_OK;
}

int32_t LFileWorkerBuff::ReadLine(char* buffer, uint32_t size, uint32_t* length) {
    if (length) *length = 0;
    if (!m_start) return LFILE_NO_FILE;
    if (!buffer || size == 0) return LFILE_NOTHING_READ;
    if (m_cursor >= m_end) {
        buffer[0] = 0;
        return LFILE_NOTHING_READ;
    }
    uint32_t n = 0;
    // One place is kept for the terminator: with size 4, "abcdef" comes out as "abc" and then
    // "def". A zero byte also ends a line and is counted in the length, as '\n' is.
    while (n + 1 < size && m_cursor < m_end) {
        const uint8_t c = *m_cursor++;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n' || c == 0) break;
    }
    buffer[n] = 0;
    if (length) *length = n;
    return LFILE_OK;
}

int32_t LFileWorkerBuff::Write(const void* data, uint32_t count, uint32_t* countWritten) {
    if (countWritten) *countWritten = 0;
    if (!m_start) return LFILE_NO_FILE;
    if (!m_writable) return LFILE_SHORT_WRITE;
    const size_t room = static_cast<size_t>(m_end - m_cursor);
    // The block never grows. With room for 3 bytes, a write of 5 stores 3 and reports
    // LFILE_SHORT_WRITE.
    const size_t n = count < room ? count : room;
    if (n > 0 && data) {
        std::memcpy(m_cursor, data, n);
        m_cursor += n;
    }
    if (countWritten) *countWritten = static_cast<uint32_t>(data ? n : 0);
    return (data && n == count) ? LFILE_OK : LFILE_SHORT_WRITE;
}

int32_t LFileWorkerBuff::Seek(int64_t offset, int32_t origin) {
    if (!m_start) return LFILE_NO_FILE;
    const int64_t size = m_end - m_start;
    int64_t base;
    switch (origin) {
        case LFILE_SEEK_SET:
            base = 0;
            break;
        case LFILE_SEEK_CUR:
            base = m_cursor - m_start;
            break;
        case LFILE_SEEK_END:
            base = size;
            break;
        default:
            return LFILE_SEEK_FAILED;
    }
    // Clamp without forming a pointer outside the block.
    int64_t target;
    // Comparing offset with size - base avoids overflow for a huge offset. In a block of 100 with
    // the cursor at 90, an offset of 20 exceeds the 10 left and lands on 100, while -95 lands on
    // 0; both succeed.
    if (offset < 0)
        target = base + offset < 0 ? 0 : base + offset;
    else
        target = offset > size - base ? size : base + offset;
    m_cursor = m_start + target;
    return LFILE_OK;
}

int32_t LFileWorkerBuff::Tell(uint64_t* position) {
    if (!m_start) return LFILE_NO_FILE;
    if (position) *position = static_cast<uint64_t>(m_cursor - m_start);
    return LFILE_OK;
}

int32_t LFileWorkerBuff::GetSize(uint64_t* size) {
    if (!m_start) return LFILE_NO_FILE;
    if (size) *size = static_cast<uint64_t>(m_end - m_start);
    return LFILE_OK;
}

int32_t LFileWorkerBuff::Flush() { return m_start ? LFILE_OK : LFILE_NO_FILE; }

// --- LFileWorkerNull ---

LFileWorkerNull* LFileWorkerNull::Get() {
    // Never destroyed: files closed during exit still point at it.
    static LFileWorkerNull* s_instance = new LFileWorkerNull();
    return s_instance;
}

int32_t LFileWorkerNull::Read(void*, uint32_t, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    return LFILE_NOTHING_READ;
}

int32_t LFileWorkerNull::ReadLine(char* buffer, uint32_t size, uint32_t* length) {
    // Callers that ignore the result still get an empty string.
    if (buffer && size > 0) buffer[0] = 0;
    if (length) *length = 0;
    return LFILE_NOTHING_READ;
}

int32_t LFileWorkerNull::Write(const void*, uint32_t, uint32_t* countWritten) {
    if (countWritten) *countWritten = 0;
    return LFILE_SHORT_WRITE;
}

int32_t LFileWorkerNull::Tell(uint64_t* position) {
    if (position) *position = 0;
    return LFILE_NULL_TELL;
}

int32_t LFileWorkerNull::GetSize(uint64_t* size) {
    if (size) *size = 0;
    return LFILE_NOTHING_READ;
}

// --- LFile ---

void LFile::SetWorker(LFileWorker* worker, int32_t result, const char* name) {
    // Takes ownership of the worker, and deletes it if its open failed. The previous worker is
    // overwritten without being freed, so Close must come first.
    if (worker && result == LFILE_OK) {
        m_worker = worker;
        m_name.Set(name);
    } else {
        delete worker;
        m_worker = LFileWorkerNull::Get();
        m_name.Set(nullptr);
    }
}

int32_t LFile::Open(const char* path, const char* mode, bool forceDisk) {
    // Closing comes before the argument checks, so a failed Open always leaves the file closed,
    // not on its former contents.
    Close();
    if (!path || !mode) return LFILE_NO_FILE;
    int32_t result = LFILE_NO_FILE;
    LFileSystem* fs = g_pDataFileSystem;
    if (forceDisk || !fs || path[0] == '.' || ModeWrites(mode)) {
        LFileWorker* worker = new LFileWorkerStd(path, mode, &result);
        SetWorker(worker, result, path);
        return result;
    }
    LFileSystem::File* entry = fs->FindFileByPath(path);
    if (!entry) return LFILE_NO_FILE;
    LFileWorker* worker = nullptr;
    if (entry->m_archive) {
        // Archive members are read whole into a block the worker owns.
        uint8_t* data = fs->LoadFile(entry, nullptr, 0);
        // If loading fails, worker stays null and result stays LFILE_NO_FILE, which makes
        // SetWorker install the null worker.
        if (data) {
            worker = LFileWorkerBuff::TakeOwnership(data, entry->m_size);
            result = LFILE_OK;
        }
    } else {
        worker = new LFileWorkerStd(entry, mode, &result);
    }
    SetWorker(worker, result, path);
    return result;
}

int32_t LFile::OpenBuffer(void* data, uint32_t length) {
    Close();
    int32_t result = LFILE_NO_FILE;
    // The non-const overload gives a writable worker. The block is used in place, not copied, so
    // it must outlive the open file.
    LFileWorker* worker = new LFileWorkerBuff(data, length, &result);
    SetWorker(worker, result, "(BUFFER)");
    return result;
}

int32_t LFile::OpenBuffer(const void* data, uint32_t length) {
    Close();
    int32_t result = LFILE_NO_FILE;
    // The const pointer selects the read-only constructor, so writes to this file are refused.
    LFileWorker* worker = new LFileWorkerBuff(data, length, &result);
    SetWorker(worker, result, "(BUFFER)");
    return result;
}

int32_t LFile::Close() {
    // The null worker is shared and must never be deleted. Closing a closed file therefore stops
    // here with LFILE_OK, not LFILE_NULL_CLOSE.
    if (m_worker == LFileWorkerNull::Get()) return LFILE_OK;
    const int32_t result = m_worker->Close();
    delete m_worker;
    m_worker = LFileWorkerNull::Get();
    m_name.Set(nullptr);
    return result;
}

int32_t LFile::Printf(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0) return LFILE_SHORT_WRITE;
    // vsnprintf returns the length the whole text would need, not what it stored. A text of 9000
    // characters is cut to the 8191 that fit before the terminator, and n must not run past them.
    if (n >= static_cast<int>(sizeof(buffer))) n = static_cast<int>(sizeof(buffer)) - 1;
    uint32_t written = 0;
    return m_worker->Write(buffer, static_cast<uint32_t>(n), &written);
}
