// The stars behind the battle, over the space background: coloured point
// sprites from the "stars.dat" catalogue, sized by their brightness as seen
// from the settings' place in the galaxy, and a few large sprite stars
// ("bstar", "mstar", "cstar" sets) placed around the map by the star-field
// file. The catalogue stars live in static vertex buffers, one per batch.
// Threads: the main thread. State: presentation only. The sprite stars draw
// from a private generator seeded from the settings, so every machine and
// every rebuild shows the same sky and the lockstep sequence never moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "platform/PlatGfx.h"

class FileReader;
class FileWriter;
class Quarn3D_Camera;
class Quarn3D_Sprite;
class Quarn3D_Texture;
class Quarn3D_Effect;
class SRandom;

constexpr int kStarfieldOdfSize = 100;
// Files of this version and older have no intensity and colour.
constexpr int32_t kStarfieldLastVersionWithoutIntensity = 2190;
constexpr float kWhiteColourIndex = 0.4676923f;
constexpr size_t kStarRecordBytes = 20;
constexpr size_t kMaxStarRecords = 1000000;
constexpr int kMaxStarBatches = 100;
constexpr int kMaxStarsPerBatch = 4000;
constexpr int kThreeChannelStars = 100;

struct StarfieldSettings {
    char odf[kStarfieldOdfSize] = "vxnone.odf";
    Matrix34 transform = Matrix34Identity;
    float intensity = 1.0f;
    float colour = 1.0f;
};

// One catalogue record, as "stars.dat" holds it (little-endian float32s).
struct StarRecord {
    float x, y, z, colourIndex, luminosity;
};
// count = bytes / 20 (a remainder ignored), at most 1,000,000 (warned).
std::vector<StarRecord> ParseStarRecords(const uint8_t* bytes, size_t size);

// The colour (each channel 0 .. 1) and size of a star of that brightness.
void StarColourAndSize(const StarRecord& star, float brightness, float colour, Vector3& rgb, float& size);

// What the catalogue build chose before the device: the stars in brightness
// order, the cut-off, the selected slots and one record per triangle.
struct StarCloudPlan {
    struct Star {
        int index;  // into the catalogue
        float brightness;
        Vector3 position;  // in the observer's frame
        Vector3 rgb;
        float size;
    };
    struct Record {
        int slot;
        Vector3 position;
        float size;
        Vector3 colour;  // before the glow level's share
    };
    std::vector<Star> stars;  // brightest first
    int cutoffIndex = 0;
    int count = 0;               // u
    std::vector<int> slotStars;  // per slot, an index into stars
    std::vector<Record> records;
};
StarCloudPlan PlanStarCloud(const std::vector<StarRecord>& catalogue, const StarfieldSettings& settings,
                            int maxStars);
// The star a slot takes: j while j <= q, else evenly thinned up to lastIndex.
int StarSlotIndex(int j, int u, int lastIndex);
// The depth fit: scale and offset mapping [dMin, dMax] into the clip range.
void FitStarDepths(float dMin, float dMax, float& scale, float& offset);

// The sprite stars.
struct StarSpriteSet {
    struct SetDescription {
        const char* name;
        int maxDistance;
        float distanceVariation;
        float maxSize;
        float sizeVariation;
    };
    struct Entry {
        int spriteCount = 0;
        float scale = 1.0f;
        float heading = 666.0f;
        float pitch = 666.0f;
    };
    struct Placed {
        Quarn3D_Sprite* sprite;
        Vector3 corners[4];
    };
    float radius = 0.0f;
    SetDescription sets[3] = {};
    std::vector<Entry> entries[3];
    std::vector<Placed> sprites;
};
// Places one sprite of a set; false when the set places nothing (max
// distance 0). centre is the playable area's centre.
bool PlaceStarSprite(const StarSpriteSet::SetDescription& set, const StarSpriteSet::Entry& entry,
                     SRandom& random, const Vector3& centre, Vector3 (&corners)[4]);

// The catalogue stars in their buffers.
struct StarCloud {
    struct Batch {
        int starCount = 0;  // triangles
        int glowLevel = 0;
        Quarn3D_Texture* texture = nullptr;
        plat::gfx::VertexBuffer* buffer = nullptr;
    };
    std::vector<Batch> batches;
    Quarn3D_Effect* effect = nullptr;
    bool built = false;
};

void SetStarfieldSettings(const StarfieldSettings& settings);
const StarfieldSettings& GetStarfieldSettings();
bool WriteStarfieldSettings(FileWriter& writer);
bool ReadStarfieldSettings(FileReader& reader);
// The catalogue's star count of the current quality level.
void SetStarfieldMaxStars(int maxStars);
int GetStarfieldMaxStars();
void RebuildStarfield();
void ReleaseStarfield();
// The sprite stars, then the catalogue stars (depth writes are off).
void DrawStarfield(Quarn3D_Camera* camera);
const StarSpriteSet* GetStarSpriteSet();
const StarCloud* GetStarCloud();
// Draw calls of the catalogue stars since the start (tests, benchmarks).
uint64_t GetStarCloudDrawCalls();
// The seed of the sprite stars' generator for these settings.
int32_t StarfieldSeed(const StarfieldSettings& settings);
