/*
 * Turns the definition files of the item cache into one image, writes it to disk, and loads it
 * back so that readers can take parsed entries from memory. Generation collects the files, parses
 * each and lays out the texts before the tables; loading checks an image in full before it becomes
 * the current pack. Lookups and ParameterDB::AddPackedEntries share the one state behind Pack(),
 * which ParameterPackLoadFromMemory fills. At start-up BuildParameterPackFile generates first and
 * loads second, and a failed load switches packed reading off. AddPackedEntries takes the index
 * position that ParameterPackFind returns.
 */
#include "services/ParameterPack.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/LLog.h"
#include "core/LMemory.h"
#include "platform/PlatFiles.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"

namespace {

LogSource s_log("ParameterPack");

// The one loaded pack. block points into image's own storage, so the two must be set and dropped
// together; the other members mean something only while loaded is true.
struct PackState : LDebugMemory::CleanupCallback {
    std::vector<uint8_t> image;  // the whole file
    const uint8_t* block = nullptr;
    uint32_t blockSize = 0;
    std::vector<ParameterPackEntry> index;
    std::unordered_map<std::string, int32_t> firstByName;  // lower-case name -> first index
    bool loaded = false;

    void Release() {
        // Swapping with an empty vector gives the memory back, which clear() alone would not do.
        std::vector<uint8_t>().swap(image);
        std::vector<ParameterPackEntry>().swap(index);
        firstByName.clear();
        block = nullptr;
        blockSize = 0;
        loaded = false;
    }
    void Cleanup() override { Release(); }
};

// A function-local static is built on first use, so the order in which source files initialise
// does not matter.
PackState& Pack() {
    static PackState s_pack;
    return s_pack;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerString(const char* text, size_t n) {
    std::string out(text, n);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Tests the last three letters without asking for a full stop, so "tank.ODF" and plain "odf" both
// pass. A null name counts as length 0 and fails.
bool EndsInOdf(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 3 && LowerAscii(name[n - 3]) == 'o' && LowerAscii(name[n - 2]) == 'd' &&
           LowerAscii(name[n - 1]) == 'f';
}

// Reads byte by byte, so it works at any alignment and on any host byte order. Tables follow texts
// of arbitrary length, so their words are often unaligned. Bytes 78 56 34 12 give 0x12345678.
uint32_t ReadLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

void PutBE(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Keeps the key and value offsets rather than pointers, so they stay right when the buffer holding
// the text moves. Include names are lower-cased to match the lower-case names used as map keys.
class PackSink : public OdfParseSink {
public:
    void OnKey(uint32_t keyOffset, uint32_t valueOffset) override {
        keys.push_back({keyOffset, valueOffset});
    }
    void OnInclude(const char* name, uint32_t length) override {
        includes.push_back(LowerString(name, length));
    }

    std::vector<std::pair<uint32_t, uint32_t>> keys;
    std::vector<std::string> includes;
};

// Always returns false, so a failed check can log and leave in one statement. Checks on the header
// pass 0 as the entry number.
bool Refuse(const char* source, const char* what, uint32_t at) {
    LLOG(s_log, LOG_WARN, "ParameterPack: %s is damaged (%s, entry %u); reading loose files\n", source, what,
         at);
    return false;
}

}  // namespace

// Appends without clearing, so one finder can gather files over many directories. The list holds
// plain pointers and owns nothing.
void DBFinder::Visit(LFileSystem::Directory* directory) {
    for (LFileSystem::File* f : directory->m_files)
        if (EndsInOdf(f->m_name.c_str())) m_out.push_back(f);
}

// --- generation ---

namespace {

// One file the loose reader could reach, as the item cache serves it.
struct PackCandidate {
    std::string name;  // lower case
    std::vector<uint8_t> text;
    std::vector<std::string> includes;  // names the cache knows, in order
    bool packable = true;
};

bool EndsInOdf(const std::string& name) { return EndsInOdf(name.c_str()); }

// Every .odf name of the item cache, then every file their includes reach
// through the cache. A file that can't be packed (name too long, unreadable)
// and every file that reaches it stay loose, so a packed file reads exactly
// what its loose copy reads.
std::vector<PackCandidate> CollectPackFiles() {
    if (!ItemCacheIsBuilt()) ItemCacheRebuild();
    std::vector<std::string> names;
    ItemCacheListNames(names);
    std::vector<PackCandidate> files;
    std::unordered_map<std::string, size_t> byName;
    for (const std::string& name : names) {
        if (!EndsInOdf(name)) continue;
        byName.emplace(name, files.size());
        files.push_back({name, {}, {}, true});
    }
    // The list grows while it is walked: includes found in one file are appended and handled in a
    // later round. Hence the loop goes by index and reads the size afresh each time.
    for (size_t i = 0; i < files.size(); ++i) {
        GenericItem* item = ItemCacheGetItem(files[i].name.c_str());
        PackCandidate& f = files[i];
        // A name needs a terminating zero within its 100 bytes, so 99 characters is the longest
        // that can be packed.
        if (!item || f.name.size() >= kPackNameSize) {
            if (f.name.size() >= kPackNameSize)
                LLOG(s_log, LOG_WARN, "ParameterPack: name too long to pack, left loose: %s\n",
                     f.name.c_str());
            f.packable = false;
            if (item) item->Release();
            continue;
        }
        // The untouched text is kept, because ParameterPackBuildImages parses it again in its
        // final place. It must be copied before the item is released.
        f.text.assign(item->Data(), item->Data() + item->Size());
        item->Release();
        // The includes, as the loose reader finds them (a copy is parsed:
        // the parse writes into its text).
        std::vector<char> scratch(f.text.begin(), f.text.end());
        scratch.push_back(0);
        PackSink sink;
        ParameterDB::ParseText(scratch.data(), uint32_t(f.text.size()), sink);
        std::vector<std::string> includes;
        for (const std::string& include : sink.includes) {
            if (!ItemCacheHasFile(include.c_str())) continue;  // skipped by the loose reader too
            includes.push_back(include);
            // emplace succeeds only for a name not seen before, so each file is listed once and
            // include cycles come to an end. The push may move the list's storage, after which the
            // reference f is no longer valid; the store below therefore goes through files[i].
            if (byName.emplace(include, files.size()).second) files.push_back({include, {}, {}, true});
        }
        files[i].includes = std::move(includes);
    }
    // Repeats until a pass changes nothing, since the loose state travels up one include at a
    // time. With A, B, C in list order, A including B and B including an unpackable C, the first
    // pass drops B, the second drops A and the third ends the loop. Flags only go from true to
    // false, so it finishes even with cycles.
    for (bool changed = true; changed;) {
        changed = false;
        for (PackCandidate& f : files) {
            if (!f.packable) continue;
            for (const std::string& include : f.includes) {
                if (files[byName[include]].packable) continue;
                LLOG(s_log, LOG_LOG, "ParameterPack: %s includes %s, which stays loose; left loose\n",
                     f.name.c_str(), include.c_str());
                f.packable = false;
                changed = true;
                break;
            }
        }
    }
    return files;
}

}  // namespace

// Works in two passes: the first places every text and fixes its index position, the second parses
// and appends the tables. Links need the positions of files that come later, so the tables can't
// be written in the first pass.
bool ParameterPackBuildImages(std::vector<uint8_t>& little, std::vector<uint8_t>& big) {
    little.clear();
    big.clear();
    if (!g_pDataFileSystem) return false;
    std::vector<PackCandidate> found = CollectPackFiles();

    std::vector<ParameterPackEntry> index;
    std::vector<uint8_t> block;
    std::unordered_map<std::string, uint32_t> byName;
    for (const PackCandidate& f : found) {
        if (!f.packable) continue;
        // Keeps the block below 32 bits of size, because every offset into it is stored as a
        // uint32_t.
        if (uint64_t(block.size()) + f.text.size() + 1 >= UINT32_MAX) {
            LLOG(s_log, LOG_WARN, "ParameterPack: definition files too large to pack\n");
            return false;
        }
        // The entry starts zeroed, so the copied name is padded and terminated without further
        // work.
        ParameterPackEntry e{};
        std::memcpy(e.m_name, f.name.data(), f.name.size());
        e.m_textOffset = uint32_t(block.size());
        e.m_textSize = uint32_t(f.text.size() + 1);
        block.insert(block.end(), f.text.begin(), f.text.end());
        block.push_back(0);
        byName.emplace(f.name, uint32_t(index.size()));
        index.push_back(e);
    }

    for (uint32_t i = 0; i < index.size(); ++i) {
        ParameterPackEntry& e = index[i];
        PackSink sink;
        // Parsing in place is possible because ParseText keeps the text's size, so the offsets of
        // later texts hold. The address is worked out anew for each file, since appending the
        // previous tables may have moved the block.
        ParameterDB::ParseText(reinterpret_cast<char*>(block.data() + e.m_textOffset), e.m_textSize - 1,
                               sink);
        std::vector<uint32_t> links;
        for (const std::string& include : sink.includes) {
            auto it = byName.find(include);
            if (it != byName.end()) links.push_back(it->second);  // unknown to the cache: skipped
        }
        if (uint64_t(block.size()) + sink.keys.size() * 12 + links.size() * 4 >= UINT32_MAX) return false;
        // Tables follow one another without gaps: two keys and one link take 2 * 12 + 4 = 28
        // bytes, and the next file's table starts right there. The big-endian copy below relies on
        // this.
        e.m_keyTableOffset = uint32_t(block.size());
        e.m_keyCount = uint32_t(sink.keys.size());
        e.m_includeCount = uint32_t(links.size());
        for (const auto& [key, value] : sink.keys) {
            // The owner index comes first in each key entry; the reader uses it to find the text
            // that the two offsets belong to.
            PutLE(block, i);
            PutLE(block, key);
            PutLE(block, value);
        }
        for (uint32_t link : links) PutLE(block, link);
    }

    const uint32_t n = uint32_t(index.size());
    // Everything before this point is text and everything after it is 4-byte words. Texts of 10
    // and 7 bytes, zeros included, put it at 17. Without entries it is the end of the empty block.
    const uint32_t tablesStart = n ? index[0].m_keyTableOffset : uint32_t(block.size());
    const uint8_t magic[4] = {'M', 'D', 'P', 'K'};
    little.insert(little.end(), magic, magic + 4);
    big.insert(big.end(), magic, magic + 4);
    // The twin's magic is byte-swapped like its integers, so its file begins with "KPDM".
    std::reverse(big.end() - 4, big.end());
    PutLE(little, n);
    PutBE(big, n);
    for (const ParameterPackEntry& e : index) {
        const uint8_t* name = reinterpret_cast<const uint8_t*>(e.m_name);
        little.insert(little.end(), name, name + kPackNameSize);
        big.insert(big.end(), name, name + kPackNameSize);
        // The order of these five fields is the format: the loader reads them at bytes 100, 104,
        // 108, 112 and 116 of an entry.
        for (uint32_t v :
             {e.m_textOffset, e.m_textSize, e.m_keyTableOffset, e.m_keyCount, e.m_includeCount}) {
            PutLE(little, v);
            PutBE(big, v);
        }
    }
    little.insert(little.end(), block.begin(), block.end());
    big.insert(big.end(), block.begin(), block.begin() + tablesStart);
    // Only the tables are swapped word by word; the texts above are bytes and go into both images
    // unchanged.
    for (size_t at = tablesStart; at + 4 <= block.size(); at += 4) PutBE(big, ReadLE(block.data() + at));
    return true;
}

bool ParameterPackGenerate() {
    std::vector<uint8_t> little, big;
    if (!ParameterPackBuildImages(little, big)) {
        LLOG(s_log, LOG_WARN, "ParameterPack: could not build db.pak\n");
        return false;
    }
    bool ok = true;
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
    } outputs[] = {{"db.pak", &little}, {"dbx.pak", &big}};
    // A failure with one output is remembered but does not stop the other from being written.
    for (const auto& out : outputs) {
        plat::RemoveFile(out.name);
        plat::FileStream stream;
        // Binary mode keeps line feed bytes as they are. A short write or a failed close counts as
        // failure, since buffered data may reach the disk only on closing.
        if (!stream.Open(out.name, "wb") ||
            stream.Write(out.bytes->data(), out.bytes->size()) != out.bytes->size() || !stream.Close()) {
            LLOG(s_log, LOG_WARN, "ParameterPack: can't write %s\n", out.name);
            ok = false;
        }
    }
    // Lets the file system notice the new files, so that ParameterPackLoad can find "db.pak"
    // straight afterwards.
    if (g_pDataFileSystem) g_pDataFileSystem->Rescan("");
    return ok;
}

// --- loading ---

bool ParameterPackLoadFromMemory(const uint8_t* data, size_t size, const char* source) {
    PackState& pack = Pack();
    // The old pack goes first, so any refusal below leaves no pack at all. For the same reason
    // data must not point into the current image.
    pack.Release();
    if (!source) source = "db.pak";
    if (!data || size < kPackHeaderSize) return Refuse(source, "shorter than its header", 0);
    if (std::memcmp(data, "MDPK", 4) != 0) return Refuse(source, "magic is not MDPK", 0);
    const uint64_t n = ReadLE(data + 4);
    // Dividing the room that is left bounds n before the index is allocated: a 248-byte image has
    // room for (248 - 8) / 120 = 2 entries. It also ensures that blockStart does not pass the end.
    if (n > (size - kPackHeaderSize) / kPackIndexEntrySize) return Refuse(source, "entry count too large", 0);
    const uint64_t blockStart = kPackHeaderSize + n * kPackIndexEntrySize;
    if (size - blockStart >= UINT32_MAX) return Refuse(source, "data block too large", 0);
    const uint8_t* block = data + blockStart;
    const uint64_t blockSize = size - blockStart;

    std::vector<ParameterPackEntry> index(static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + kPackHeaderSize + uint64_t(i) * kPackIndexEntrySize;
        ParameterPackEntry& e = index[i];
        std::memcpy(e.m_name, p, kPackNameSize);
        // ParameterPackGetEntry hands these names out and strlen runs on them below, so each must
        // end within its field.
        if (!std::memchr(e.m_name, 0, kPackNameSize)) return Refuse(source, "name not terminated", i);
        e.m_textOffset = ReadLE(p + 100);
        e.m_textSize = ReadLE(p + 104);
        e.m_keyTableOffset = ReadLE(p + 108);
        e.m_keyCount = ReadLE(p + 112);
        e.m_includeCount = ReadLE(p + 116);
        // The sum is taken in 64 bits, so a large offset can't wrap round to a small one. An empty
        // text is refused because the next check reads its last byte.
        if (e.m_textSize == 0 || uint64_t(e.m_textOffset) + e.m_textSize > blockSize)
            return Refuse(source, "text outside the file", i);
        // With a zero as the last byte, a string starting at any offset below m_textSize ends
        // inside the text. The key check in the next loop therefore only has to compare offsets.
        if (block[uint64_t(e.m_textOffset) + e.m_textSize - 1] != 0)
            return Refuse(source, "text not terminated", i);
        const uint64_t tableEnd = uint64_t(e.m_keyTableOffset) + uint64_t(e.m_keyCount) * kPackKeyEntrySize +
                                  uint64_t(e.m_includeCount) * 4;
        if (tableEnd > blockSize) return Refuse(source, "key table outside the file", i);
    }
    // A second pass, because a key entry may name a file later in the index, whose text size is
    // known only once all entries have been read.
    for (uint32_t i = 0; i < n; ++i) {
        const ParameterPackEntry& e = index[i];
        const uint8_t* table = block + e.m_keyTableOffset;
        for (uint32_t k = 0; k < e.m_keyCount; ++k) {
            const uint8_t* ke = table + uint64_t(k) * kPackKeyEntrySize;
            const uint32_t owner = ReadLE(ke);
            if (owner >= n) return Refuse(source, "key of an unknown file", i);
            const uint32_t textSize = index[owner].m_textSize;
            if (ReadLE(ke + 4) >= textSize || ReadLE(ke + 8) >= textSize)
                return Refuse(source, "key or value outside its text", i);
        }
        const uint8_t* include = table + uint64_t(e.m_keyCount) * kPackKeyEntrySize;
        for (uint32_t k = 0; k < e.m_includeCount; ++k) {
            const uint32_t target = ReadLE(include + uint64_t(k) * 4);
            if (target >= n) return Refuse(source, "include link out of range", i);
        }
    }
    // Include cycles are allowed: a reader takes each file once.

    pack.image.assign(data, data + size);
    // Set after the copy, as it must point into the pack's own image and not into the caller's
    // data, which may be freed on return.
    pack.block = pack.image.data() + blockStart;
    pack.blockSize = uint32_t(blockSize);
    pack.index = std::move(index);
    for (uint32_t i = 0; i < n; ++i) {
        const char* name = pack.index[i].m_name;
        // emplace keeps the first entry when two names differ only in case.
        pack.firstByName.emplace(LowerString(name, std::strlen(name)), int32_t(i));
    }
    pack.loaded = true;
    return true;
}

bool ParameterPackLoad() {
    ParameterPackRelease();
    LFileSystem::File* file = g_pDataFileSystem ? g_pDataFileSystem->FindFile("db.pak") : nullptr;
    if (!file) return false;
    // The buffer has one byte more than the file; only the file's own m_size bytes are passed on
    // for checking.
    std::vector<uint8_t> bytes(size_t(file->m_size) + 1);
    if (!g_pDataFileSystem->LoadFile(file, bytes.data(), file->m_size + 1)) {
        LLOG(s_log, LOG_WARN, "ParameterPack: can't read db.pak; reading loose files\n");
        return false;
    }
    return ParameterPackLoadFromMemory(bytes.data(), file->m_size, "db.pak");
}

// The result of generating is not looked at: if it fails, a "db.pak" that the file system already
// has is still tried. Clearing the flag makes ParameterPackFind return -1 for every name.
void BuildParameterPackFile() {
    if (g_bGeneratePackFile) ParameterPackGenerate();
    if (!ParameterPackLoad()) g_bUsePackFile = 0;
}

void ParameterPackRelease() { Pack().Release(); }

bool ParameterPackIsLoaded() { return Pack().loaded; }

int32_t ParameterPackFind(const char* fileName) {
    const PackState& pack = Pack();
    // EndsInOdf also turns away a null name, so it has to come before the strlen below.
    if (!g_bUsePackFile || !pack.loaded || !EndsInOdf(fileName)) return -1;
    auto it = pack.firstByName.find(LowerString(fileName, std::strlen(fileName)));
    return it == pack.firstByName.end() ? -1 : it->second;
}

int32_t ParameterPackCount() { return Pack().loaded ? int32_t(Pack().index.size()) : 0; }

// The pointer leads into the pack's index and holds only until the pack is released or loaded
// again.
const ParameterPackEntry* ParameterPackGetEntry(int32_t index) {
    const PackState& pack = Pack();
    if (!pack.loaded || index < 0 || size_t(index) >= pack.index.size()) return nullptr;
    return &pack.index[size_t(index)];
}

// --- ParameterDB's packed source ---

void ParameterDB::AddPackedEntries(int32_t packIndex) {
    const PackState& pack = Pack();
    if (!pack.loaded || packIndex < 0 || size_t(packIndex) >= pack.index.size()) return;
    // Depth first, includes in link order; each file once per reader, as
    // for loose files.
    std::vector<uint32_t> pending{uint32_t(packIndex)};
    std::vector<uint8_t> done(pack.index.size(), 0);
    while (!pending.empty()) {
        const uint32_t i = pending.back();
        pending.pop_back();
        // Files are marked when taken, not when pushed, which keeps true depth-first order. If A
        // includes B, C and D, and B includes D, the order is A, B, D, C; D's second turn is
        // skipped here.
        if (done[i]) continue;
        done[i] = 1;
        const ParameterPackEntry& e = pack.index[i];
        const uint8_t* table = pack.block + e.m_keyTableOffset;
        // A file's own keys go in before those of its includes, which is what lets them win under
        // the first-occurrence rule.
        for (uint32_t k = 0; k < e.m_keyCount; ++k) {
            const uint8_t* ke = table + uint64_t(k) * kPackKeyEntrySize;
            // The text stays in the pack's image rather than being copied here, so this pointer is
            // good only while the pack remains loaded.
            const char* text =
                reinterpret_cast<const char*>(pack.block + pack.index[ReadLE(ke)].m_textOffset);
            AddEntry(text, ReadLE(ke + 4), ReadLE(ke + 8));
        }
        const uint8_t* include = table + uint64_t(e.m_keyCount) * kPackKeyEntrySize;
        // Pushed from last to first, because the stack hands back the newest item: links B, C are
        // pushed as C, B, and B comes off first.
        for (uint32_t k = e.m_includeCount; k-- > 0;) pending.push_back(ReadLE(include + uint64_t(k) * 4));
    }
}
