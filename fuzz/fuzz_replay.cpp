// Random replay files through the reader a replay is checked with before it
// plays: the save header, the session, the opening chapter's markers and
// every record. Nothing may read past the file, and every record the reader
// hands on is one a game could have written. A round record between others
// whose record headers have a byte flipped is damaged, not a cut: the
// reader refuses the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/ReplayFile.h"
#include "net/RoundBuffer.h"
#include "services/FileReader.h"

namespace {

bool ReadsWhole(const std::vector<uint8_t>& bytes) {
    Replay::Reader reader;
    int32_t records = 0;
    return reader.OpenMemory(bytes.data(), int32_t(bytes.size())) && reader.Check(records);
}

// The record headers (tag and length words) of a round that starts at
// offset and has records behind it: its three int fields, its length value,
// and its first four and last byte records (each flip reads the file again).
void FlipRoundHeaders(const uint8_t* data, size_t size, size_t offset, size_t roundBytes) {
    std::vector<size_t> headers;
    for (size_t field = 0; field < 3; ++field)
        for (size_t b = 0; b < 8; ++b) headers.push_back(offset + field * 12 + b);
    for (size_t b = 0; b < 4; ++b) headers.push_back(offset + 2 * 12 + 8 + b);
    for (size_t k = 0; k < roundBytes; ++k) {
        if (k >= 4 && k + 1 < roundBytes) continue;
        for (size_t b = 0; b < 8; ++b) headers.push_back(offset + 36 + k * 9 + b);
    }
    std::vector<uint8_t> copy(data, data + size);
    for (size_t at : headers) {
        if (at >= size) std::abort();
        copy[at] = uint8_t(copy[at] ^ 0xFF);
        if (ReadsWhole(copy)) std::abort();
        copy[at] = data[at];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (size_t(1) << 22)) return 0;
    Replay::Reader reader;
    if (!reader.OpenMemory(data, int32_t(size))) return 0;
    if (!reader.SkipChapterBody()) return 0;
    Replay::Entry entry;
    size_t firstRound = 0, firstRoundBytes = 0;
    bool afterRound = false, roundChecked = false;
    for (;;) {
        const size_t offset = size - size_t(reader.GetFileReader().Remaining());
        const Replay::Reader::Result result = reader.Next(entry);
        if (result != Replay::Reader::RECORD) break;
        if (afterRound && !roundChecked && size <= (size_t(1) << 17) &&
            reader.GetFileReader().HasRecordHeaders()) {
            FlipRoundHeaders(data, size, firstRound, firstRoundBytes);
            roundChecked = true;
        }
        if (entry.type == Replay::ACTION_ROUND && !afterRound) {
            firstRound = offset;
            firstRoundBytes = entry.bytes.size();
            afterRound = true;
        }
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
