/*
 * Keeps a ledger of video and geometry memory, with records keyed by the address of the engine
 * object they stand for. Textures, surfaces, render targets and shadow maps share one hash table,
 * where an add works out a byte size from a format and level sizes, and a removal takes that
 * stored size back off its category's total. Geometry and particle buffers live in two smaller
 * tables with sizes given by the caller, and both feed one geometry total. The resource half is
 * guarded by a lock, the buffer half is not. The report copies what it needs under the lock, then
 * sorts and logs the copy.
 */
#include "services/MemTrack.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "platform/PlatGfx.h"

LCONFIG_DEFINE_INT(g_bDebugMemStats, 0, true);

namespace {

LogSource s_texturesLog("Textures");

// Indexed by MemTrackCategory, so the order must follow the enum.
const char* const kCategoryNames[MEMTRACK_CATEGORY_COUNT] = {"Texture", "Video Surface", "RenderTarget",
                                                             "Shadow Map"};

// Keys are the engine objects' full identities; buckets come from the low bits.
uint64_t KeyOf(const void* key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }

// Category and size are stored so that a removal subtracts exactly what the add put in, even if
// the engine object is already gone.
struct Resource {
    int category = 0;
    uint64_t key = 0;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    bool compressed = false;
    std::string name;
    uint64_t order = 0;  // the order of adding: the report's last tie-break
    Resource* next = nullptr;
};

struct Buffer {
    uint64_t key = 0;
    uint64_t size = 0;
    std::string name;
    Buffer* next = nullptr;
};

// Hash table with chained records that it owns until Remove hands one back. N must be a power of
// two, because N - 1 serves as the bucket mask. Duplicate keys are accepted: new records go to the
// tail, so Remove finds the oldest one first.
template <int N>
struct BufferTable {
    Buffer* buckets[N] = {};
    void Add(Buffer* b) {
        Buffer** link = &buckets[b->key & (N - 1)];
        while (*link) link = &(*link)->next;
        *link = b;
    }
    // Unlinks and returns the record of the key, or null.
    Buffer* Remove(uint64_t key) {
        // Walks the pointers to records rather than the records, so unlinking the head and
        // unlinking a middle record are the same assignment.
        for (Buffer** link = &buckets[key & (N - 1)]; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                Buffer* b = *link;
                *link = b->next;
                // The caller now owns the record and has to delete it.
                b->next = nullptr;
                return b;
            }
        }
        return nullptr;
    }
    void Clear() {
        // Taken by reference, so each bucket is left null and the table can be used again.
        for (Buffer*& head : buckets) {
            while (Buffer* b = head) {
                head = b->next;
                delete b;
            }
        }
    }
    int Count() const {
        int n = 0;
        for (const Buffer* head : buckets)
            for (const Buffer* b = head; b; b = b->next) ++n;
        return n;
    }
};

// A power of two, since the bucket is picked with the mask kResourceBuckets - 1.
constexpr int kResourceBuckets = 1024;

// Guards the resource table, its totals and the order counter.
std::mutex s_resourceLock;
Resource* s_resources[kResourceBuckets] = {};
uint64_t s_totals[MEMTRACK_CATEGORY_COUNT] = {};
uint64_t s_nextOrder = 0;

BufferTable<64> s_geometry;
BufferTable<64> s_particles;
// Bytes of both buffer tables together, while the count below covers particle buffers only.
uint64_t s_geometryTotal = 0;
int s_particleCount = 0;

bool IsCompressed(uint32_t format) {
    return format == plat::gfx::FMT_DXT1 || format == plat::gfx::FMT_DXT2 || format == plat::gfx::FMT_DXT3 ||
           format == plat::gfx::FMT_DXT4 || format == plat::gfx::FMT_DXT5;
}

// Sum over the levels of bits x width x height x depth x faces / 8, each
// level rounded down.
uint64_t LevelsSize(const MemTrackTextureDesc& desc, uint32_t faces, bool useDepth) {
    // Widened to 64 bits so that the whole product is computed in 64 bits: one 16384 x 16384 level
    // at 32 bits is 8589934592 bits, more than a uint32_t holds.
    const uint64_t bits = uint64_t(MemTrackBitsPerTexel(desc.format));
    uint64_t size = 0;
    // Callers can pass their own description, so the array bound is checked besides levelCount.
    for (int i = 0; i < desc.levelCount && i < MemTrackTextureDesc::kMaxLevels; ++i) {
        const MemTrackTextureDesc::Level& l = desc.levels[i];
        const uint64_t depth = useDepth ? l.depth : 1;
        // A 64 x 64 level at 4 bits gives 4 x 64 x 64 / 8 = 2048 bytes, or 12288 with the 6 faces
        // of a cube.
        size += bits * l.width * l.height * depth * faces / 8;
    }
    return size;
}

// Common end of every resource add. The duplicate check, the linking and the total happen under
// one lock, so two threads reporting the same key cannot count it twice. The first record of a key
// wins, and a later add does not update its name or size.
void AddResource(int category, const char* name, uint64_t key, const MemTrackTextureDesc& desc, uint64_t size,
                 uint32_t depth) {
    if (key == 0) return;
    std::lock_guard<std::mutex> lock(s_resourceLock);
    Resource** link = &s_resources[key & (kResourceBuckets - 1)];
    // When no duplicate turns up, link ends on the null slot at the chain's tail, where the new
    // record is then stored.
    for (; *link; link = &(*link)->next)
        if ((*link)->key == key) return;
    auto* r = new Resource;
    r->category = category;
    r->key = key;
    r->size = size;
    // A description without levels is still tracked, with zero width, height and size.
    r->width = desc.levelCount > 0 ? desc.levels[0].width : 0;
    r->height = desc.levelCount > 0 ? desc.levels[0].height : 0;
    r->depth = depth;
    r->compressed = IsCompressed(desc.format);
    r->name = name ? name : "";
    r->order = s_nextOrder++;
    *link = r;
    s_totals[category] += size;
}

MemTrackTextureDesc DescribeSurface(const plat::gfx::Surface* surface) {
    MemTrackTextureDesc d;
    d.format = surface->GetFormat();
    d.levelCount = 1;
    d.levels[0].width = surface->Width();
    d.levels[0].height = surface->Height();
    return d;
}

// Shared by plain textures and shadow maps: one face, with level depths ignored.
void AddFlat(int category, const char* name, const plat::gfx::Texture* texture) {
    if (!texture) return;
    const MemTrackTextureDesc d = MemTrackDescribe(texture);
    AddResource(category, name, KeyOf(texture), d, LevelsSize(d, 1, false), 1);
}

// Rounds down, so 1023 bytes show as 0 KB.
uint32_t ToKB(uint64_t bytes) { return uint32_t(bytes >> 10); }

}  // namespace

int MemTrackBitsPerTexel(uint32_t format) {
    switch (format) {
        case plat::gfx::FMT_DXT1:
            return 4;
        case plat::gfx::FMT_DXT2:
        case plat::gfx::FMT_DXT3:
        case plat::gfx::FMT_DXT4:
        case plat::gfx::FMT_DXT5:
            return 8;
        case plat::gfx::FMT_R8G8B8:
            return 24;
        case plat::gfx::FMT_R5G6B5:
        case plat::gfx::FMT_X1R5G5B5:
        case plat::gfx::FMT_A1R5G5B5:
        case plat::gfx::FMT_A4R4G4B4:
            return 16;
        // Any format not listed counts as 32 bits, so an unknown one still gets a size.
        default:
            return 32;
    }
}

MemTrackTextureDesc MemTrackDescribe(const plat::gfx::Texture* texture) {
    MemTrackTextureDesc d;
    if (!texture) return d;
    d.format = texture->GetFormat();
    // Levels past kMaxLevels are dropped, which keeps the loop inside the fixed array.
    d.levelCount = int(std::min<uint32_t>(texture->GetLevelCount(), MemTrackTextureDesc::kMaxLevels));
    for (int i = 0; i < d.levelCount; ++i) {
        d.levels[i].width = texture->Width(uint32_t(i));
        d.levels[i].height = texture->Height(uint32_t(i));
        d.levels[i].depth = texture->Depth(uint32_t(i));
    }
    return d;
}

MemTrackTextureDesc MemTrackDescribeChain(uint32_t format, int levels, uint32_t width, uint32_t height,
                                          uint32_t depth) {
    MemTrackTextureDesc d;
    d.format = format;
    d.levelCount = std::clamp(levels, 0, MemTrackTextureDesc::kMaxLevels);
    for (int i = 0; i < d.levelCount; ++i) {
        // The floor of 1 matters for uneven sizes: 8 x 2 with four levels gives 8 x 2, 4 x 1, 2 x
        // 1 and 1 x 1.
        d.levels[i].width = std::max(1u, width >> i);
        d.levels[i].height = std::max(1u, height >> i);
        d.levels[i].depth = std::max(1u, depth >> i);
    }
    return d;
}

void MemTrackInit() {
    // The lock is a static; start from empty tables.
    MemTrackShutdown();
}

// Deletes the records only; the keys are plain identities and are never dereferenced. Removing a
// resource afterwards finds no record and changes nothing.
void MemTrackShutdown() {
    {
        std::lock_guard<std::mutex> lock(s_resourceLock);
        for (Resource*& head : s_resources) {
            while (Resource* r = head) {
                head = r->next;
                delete r;
            }
        }
        for (uint64_t& t : s_totals) t = 0;
        s_nextOrder = 0;
    }
    s_geometry.Clear();
    s_particles.Clear();
    s_geometryTotal = 0;
    s_particleCount = 0;
}

void MemTrackAddTexture(const char* name, const plat::gfx::Texture* texture) {
    AddFlat(MEMTRACK_TEXTURE, name, texture);
}

void MemTrackAddVolumeTexture(const char* name, const void* key, const MemTrackTextureDesc& desc) {
    AddResource(MEMTRACK_TEXTURE, name, KeyOf(key), desc, LevelsSize(desc, 1, true),
                desc.levelCount > 0 ? desc.levels[0].depth : 1);
}

void MemTrackAddCubeTexture(const char* name, const void* key, const MemTrackTextureDesc& desc) {
    // The 6 passed as depth is the face count, so a cube shows 6 in the report's depth column.
    AddResource(MEMTRACK_TEXTURE, name, KeyOf(key), desc, LevelsSize(desc, 6, false), 6);
}

void MemTrackAddSurface(const char* name, const plat::gfx::Surface* surface) {
    if (!surface) return;
    const MemTrackTextureDesc d = DescribeSurface(surface);
    AddResource(MEMTRACK_SURFACE, name, KeyOf(surface), d, LevelsSize(d, 1, false), 1);
}

void MemTrackAddRenderTarget(const char* name, const plat::gfx::Surface* surface) {
    if (!surface) return;
    const MemTrackTextureDesc d = DescribeSurface(surface);
    AddResource(MEMTRACK_RENDERTARGET, name, KeyOf(surface), d, LevelsSize(d, 1, false), 1);
}

void MemTrackAddRenderTarget(const char* name, const plat::gfx::Texture* texture) {
    if (!texture) return;
    MemTrackTextureDesc d = MemTrackDescribe(texture);
    // Counts level 0 alone; a texture that reports no levels stays at zero.
    d.levelCount = std::min(d.levelCount, 1);
    AddResource(MEMTRACK_RENDERTARGET, name, KeyOf(texture), d, LevelsSize(d, 1, false), 1);
}

void MemTrackAddShadowMap(const char* name, const plat::gfx::Texture* texture) {
    AddFlat(MEMTRACK_SHADOWMAP, name, texture);
}

void MemTrackRemoveResource(const void* keyPointer) {
    const uint64_t key = KeyOf(keyPointer);
    if (key == 0) return;
    std::lock_guard<std::mutex> lock(s_resourceLock);
    for (Resource** link = &s_resources[key & (kResourceBuckets - 1)]; *link; link = &(*link)->next) {
        Resource* r = *link;
        if (r->key != key) continue;
        *link = r->next;
        // Capped at the current total, so the unsigned subtraction cannot wrap round to a huge
        // value.
        s_totals[r->category] -= std::min(s_totals[r->category], r->size);
        delete r;
        return;
    }
}

// Unlike resources, neither a null nor a repeated key is refused: each add makes its own record
// and needs its own removal.
void MemTrackAddGeometry(const char* name, uint32_t bytes, const void* key) {
    auto* b = new Buffer;
    b->key = KeyOf(key);
    b->size = bytes;
    b->name = name ? name : "";
    s_geometry.Add(b);
    s_geometryTotal += bytes;
}

void MemTrackRemoveGeometry(const void* key) {
    if (Buffer* b = s_geometry.Remove(KeyOf(key))) {
        s_geometryTotal -= std::min(s_geometryTotal, b->size);
        delete b;
    }
}

void MemTrackAddParticles(const char* name, uint32_t bytes, const void* key) {
    auto* b = new Buffer;
    b->key = KeyOf(key);
    b->size = bytes;
    b->name = name ? name : "";
    s_particles.Add(b);
    // Added to the shared geometry total, which the removal must lower again.
    s_geometryTotal += bytes;
    ++s_particleCount;
}

void MemTrackRemoveParticles(const void* key) {
    if (Buffer* b = s_particles.Remove(KeyOf(key))) {
        s_geometryTotal -= std::min(s_geometryTotal, b->size);
        --s_particleCount;
        delete b;
    }
}

uint64_t MemTrackGetTotal(int category) {
    // Checked first because category is used directly as an array index.
    if (category < 0 || category >= MEMTRACK_CATEGORY_COUNT) return 0;
    std::lock_guard<std::mutex> lock(s_resourceLock);
    return s_totals[category];
}

uint64_t MemTrackGetGeometryTotal() { return s_geometryTotal; }
int MemTrackGetParticleCount() { return s_particleCount; }
// Walks the whole table on each call, whereas the particle count is kept as a running number.
int MemTrackGetGeometryCount() { return s_geometry.Count(); }

int MemTrackGetResourceCount() {
    std::lock_guard<std::mutex> lock(s_resourceLock);
    int n = 0;
    for (const Resource* head : s_resources)
        for (const Resource* r = head; r; r = r->next) ++n;
    return n;
}

void MemTrackGetTotals(uint64_t (&totals)[MEMTRACK_CATEGORY_COUNT]) {
    std::lock_guard<std::mutex> lock(s_resourceLock);
    std::copy(std::begin(s_totals), std::end(s_totals), totals);
}

const char* MemTrackCategoryName(int category) {
    return category >= 0 && category < MEMTRACK_CATEGORY_COUNT ? kCategoryNames[category] : "";
}

void MemTrackWriteReport() {
    const std::string rule(65, '=');
    // Holds its own copy of the name, because the record may be deleted by another thread once the
    // lock is released.
    struct Row {
        std::string name;
        uint64_t size;
        uint32_t width, height, depth;
        bool compressed;
        uint64_t order;
    };
    std::vector<Row> rows;
    uint64_t totals[MEMTRACK_CATEGORY_COUNT];
    {
        // Totals and rows are copied under one lock, so they describe the same moment, and the
        // sorting and logging below do not hold up threads that add or remove.
        std::lock_guard<std::mutex> lock(s_resourceLock);
        std::copy(std::begin(s_totals), std::end(s_totals), totals);
        for (const Resource* head : s_resources)
            for (const Resource* r = head; r; r = r->next)
                if (r->category == MEMTRACK_TEXTURE)
                    rows.push_back(
                        {r->name, r->size, r->width, r->height, r->depth, r->compressed, r->order});
    }
    LLOG_LOG(s_texturesLog, "%s\n", rule.c_str());
    LLOG_LOG(s_texturesLog, "Summary\n");
    uint64_t sum = 0;
    for (int c = 0; c < MEMTRACK_CATEGORY_COUNT; ++c) {
        LLOG_LOG(s_texturesLog, "All %ss, %d\n", kCategoryNames[c], int(ToKB(totals[c])));
        // Summed in bytes and rounded once, so the total can exceed the printed lines: four
        // categories of 1536 bytes show 1 each but 6 in total.
        sum += totals[c];
    }
    LLOG_LOG(s_texturesLog, "--------------------------------\n");
    LLOG_LOG(s_texturesLog, "Total :, %d\n", int(ToKB(sum)));
    LLOG_LOG(s_texturesLog, "%s\n", rule.c_str());
    LLOG_LOG(s_texturesLog, "\n");
    LLOG_LOG(s_texturesLog, "Texture Name,Size KB,Texture Type,Width,Heigth,Depth,Compression\n");
    // Largest first. The order number is unique among live records, so the result never depends on
    // the buckets, which follow memory addresses.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.size != b.size) return a.size > b.size;
        if (a.name != b.name) return a.name > b.name;  // descending byte order
        return a.order < b.order;
    });
    for (const Row& r : rows)
        LLOG_LOG(s_texturesLog, "%s,%d,%s,%d,%d,%d,%s \n", r.name.c_str(), int(ToKB(r.size)), "Texture",
                 int(r.width), int(r.height), int(r.depth), r.compressed ? "compressed" : "uncompressed");
    // Particle buffers come after the textures, unsorted, in bucket order. This reads the table
    // without a lock, so the report belongs on the thread that adds and removes particles.
    for (const Buffer* head : s_particles.buckets)
        for (const Buffer* b = head; b; b = b->next)
            LLOG_LOG(s_texturesLog, "%s,%d,%s,%d,%d,%d,%s \n", b->name.c_str(), int(ToKB(b->size)),
                     "Particle", 0, 0, 0, "false");
}
