// Random replay files through the reader a replay is checked with before it
// plays: the save header, the session, the opening chapter's markers and
// every record. Nothing may read past the file, and every record the reader
// hands on is one a game could have written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/ReplayFile.h"
#include "net/RoundBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (size_t(1) << 22)) return 0;
    Replay::Reader reader;
    if (!reader.OpenMemory(data, int32_t(size))) return 0;
    if (!reader.SkipChapterBody()) return 0;
    Replay::Entry entry;
    while (reader.Next(entry) == Replay::Reader::RECORD) {
        switch (entry.type) {
            case Replay::ACTION_GAME_CYCLE:
            case Replay::ACTION_RENDER:
                if (entry.ms < Replay::kMinMs || entry.ms > Replay::kMaxMs) std::abort();
                break;
            case Replay::ACTION_ROUND:
                if (entry.node < 0 || entry.node > Replay::kMaxNode ||
                    entry.bytes.size() < size_t(RoundBuffer::kBeginLength) ||
                    entry.bytes.size() > size_t(RoundBuffer::kMaxLength))
                    std::abort();
                break;
            case Replay::ACTION_NEW_CHAPTER:
                break;
            default:
                std::abort();
        }
    }
    return 0;
}
