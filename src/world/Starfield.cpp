/*
 * Builds and draws the star field, which has two parts: sprites placed from a parameter file, and
 * a cloud of catalogue stars kept in vertex buffers. New settings go through SetStarfieldSettings,
 * which rebuilds both parts at once; reading them from a save or changing the star limit only
 * stores values until RebuildStarfield is called. The cloud is made in stages: the records are
 * parsed, turned into a plan sorted by brightness, grouped by glow level and written out as one
 * triangle a star. Placing sprites uses a random sequence seeded from the settings, so the same
 * settings and data give the same sky. DrawStarfield only uses what the last rebuild left.
 */
#include "world/Starfield.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LittleEndian.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "world/SpaceBackground.h"

namespace {

// A marker and not an angle: it is the default for a missing heading or pitch, and PlaceStarSprite
// compares the heading with it exactly.
constexpr float kRandomDirection = 666.0f;
constexpr float kDegrees = float(M_PI / 180.0);

// Field order and size must match the vertex declaration that DrawCloud sets, since the vertices
// are copied into the buffer as raw bytes.
struct StarVertex {
    float x, y, z;
    uint32_t colour;  // BGRA in memory: 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(StarVertex) == 24, "the kPosColorTex1 layout");

StarfieldSettings s_settings;
StarSpriteSet* s_sprites = nullptr;
StarCloud* s_cloud = nullptr;
int s_maxStars = 4000;
// Counts one for each pass of each batch, and a rebuild does not set it back.
uint64_t s_drawCalls = 0;

float Dot(const Vector3& a, const Vector3& b) {
    return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FiniteMatrix(const Matrix34& m) {
    for (int r = 0; r < 4; ++r)
        if (!Finite(m.GetRow(r))) return false;
    return true;
}

// Gives the middle and half the size: an axis from -500 to 1500 has centre 500 and half extent
// 1000.
void PlayableArea(Vector3& centre, Vector3& halfExtent) {
    const Terramap& t = GetTerramap();
    centre = Vector3((t.playMinX + t.playMaxX) * 0.5f, (t.playMinY + t.playMaxY) * 0.5f,
                     (t.playMinZ + t.playMaxZ) * 0.5f);
    halfExtent = Vector3((t.playMaxX - t.playMinX) * 0.5f, (t.playMaxY - t.playMinY) * 0.5f,
                         (t.playMaxZ - t.playMinZ) * 0.5f);
}

// Clamping first keeps a channel within 8 bits, so that it cannot run into its neighbour when the
// colour is packed. The fraction is cut off: 0.5 becomes 127.
uint32_t Channel(float c) {
    const float v = std::clamp(c, 0.0f, 1.0f) * 255.0f;
    return uint32_t(v);
}

// Works in two passes: the file is read into the entries first, then the sprites are placed. The
// placing pass draws from one random sequence in a fixed order, so a change in the number or order
// of draws moves the stars that follow.
void BuildSprites(StarSpriteSet& set) {
    const char* const names[3] = {"bstar", "mstar", "cstar"};
    const float maxDistance[3] = {cfgSTARFIELD_BACKGROUND_STAR_MAX_DISTANCE,
                                  cfgSTARFIELD_MEDIUM_STAR_MAX_DISTANCE,
                                  cfgSTARFIELD_CLOSE_STAR_MAX_DISTANCE};
    const float variation[3] = {cfgSTARFIELD_BACKGROUND_STAR_DISTANCE_VARIATION,
                                cfgSTARFIELD_MEDIUM_STAR_DISTANCE_VARIATION,
                                cfgSTARFIELD_CLOSE_STAR_DISTANCE_VARIATION};
    const float maxSize[3] = {cfgSTARFIELD_BACKGROUND_STAR_MAX_SIZE, cfgSTARFIELD_MEDIUM_STAR_MAX_SIZE,
                              cfgSTARFIELD_CLOSE_STAR_MAX_SIZE};
    const float sizeVariation[3] = {cfgSTARFIELD_BACKGROUND_STAR_SIZE_VARIATION,
                                    cfgSTARFIELD_MEDIUM_STAR_SIZE_VARIATION,
                                    cfgSTARFIELD_CLOSE_STAR_SIZE_VARIATION};
    const int counts[3] = {cfgSTARFIELD_NUM_BSTAR, cfgSTARFIELD_NUM_MSTAR, cfgSTARFIELD_NUM_CSTAR};
    set.radius = 0.0f;
    for (int s = 0; s < 3; ++s) {
        set.sets[s] = {names[s], int(maxDistance[s]), variation[s], maxSize[s], sizeVariation[s]};
        set.radius = std::max(set.radius, maxDistance[s]);
    }
    ParameterDB file(s_settings.odf);
    char key[64];
    for (int s = 0; s < 3; ++s) {
        // The configured count is limited to 64 entries a set and, below, each entry to 256
        // sprites, so odd values cannot make the lists huge.
        const int n = std::clamp(counts[s], 0, 64);
        set.entries[s].assign(size_t(n), {});
        for (int i = 0; i < n; ++i) {
            StarSpriteSet::Entry& e = set.entries[s][size_t(i)];
            std::snprintf(key, sizeof(key), "%s.%d", names[s], i);
            file.GetInt(key, e.spriteCount, 0);
            e.spriteCount = std::clamp(e.spriteCount, 0, 256);
            std::snprintf(key, sizeof(key), "%s.%d.scale", names[s], i);
            file.GetFloat(key, e.scale, 1.0f);
            // A fixed direction is read only for an entry with a single sprite; several sprites
            // sharing one direction would crowd together.
            if (e.spriteCount == 1) {
                std::snprintf(key, sizeof(key), "%s.%d.heading", names[s], i);
                file.GetFloat(key, e.heading, kRandomDirection);
                std::snprintf(key, sizeof(key), "%s.%d.pitch", names[s], i);
                file.GetFloat(key, e.pitch, kRandomDirection);
            }
        }
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
    // Seeded from the settings and not from a clock, so a rebuild with unchanged data and playable
    // area repeats the same picture.
    SRandom random(StarfieldSeed(s_settings), false);
    Vector3 centre, extent;
    PlayableArea(centre, extent);
    for (int s = 0; s < 3; ++s)
        for (size_t i = 0; i < set.entries[s].size(); ++i) {
            const StarSpriteSet::Entry& e = set.entries[s][i];
            if (e.spriteCount <= 0) continue;
            char name[32];
            std::snprintf(name, sizeof(name), "%s.%d", names[s], int(i));
            auto* sprite =
                global ? static_cast<Quarn3D_Sprite*>(global->FindElement(name, QUARN3D_ELEMENT_SPRITE))
                       : nullptr;
            // A sprite that is not found is passed over before any random number is drawn for it,
            // so its absence shifts the places of the ones after it.
            if (!sprite) continue;
            for (int k = 0; k < e.spriteCount; ++k) {
                // The sprite is a plain pointer to an element of the global database, which has to
                // outlive this set.
                StarSpriteSet::Placed placed{sprite, {}};
                if (PlaceStarSprite(set.sets[s], e, random, centre, placed.corners))
                    set.sprites.push_back(placed);
            }
        }
}

// The catalogue from the data file system; empty without "stars.dat".
std::vector<StarRecord> LoadCatalogue() {
    if (!g_pDataFileSystem) return {};
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath("stars.dat");
    if (!f || f->m_size == 0) return {};
    uint8_t* bytes = g_pDataFileSystem->LoadFile(f, nullptr, 0);
    if (!bytes) {
        LWARN("RebuildStarfield(): \"stars.dat\" could not be read\n");
        return {};
    }
    std::vector<StarRecord> records = ParseStarRecords(bytes, f->m_size);
    // The parsed records are copies, so the file's bytes can go.
    delete[] bytes;
    return records;
}

// Marks the cloud as built before anything can fail, so an absent catalogue or device leaves an
// empty cloud that counts as finished. The work then runs from the plan through a glow level for
// each record to batches of one level each.
void BuildCloud(StarCloud& cloud, int maxStars) {
    cloud.built = true;
    const std::vector<StarRecord> catalogue = LoadCatalogue();
    if (catalogue.empty()) return;
    const StarCloudPlan plan = PlanStarCloud(catalogue, s_settings, maxStars);
    if (plan.records.empty()) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_PointLightManager* lights = engine ? engine->m_pointLightManager : nullptr;
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!lights || !device) return;

    // Ties a plan record to its glow level and to the share by which its colour is multiplied.
    struct Glowing {
        int level;
        float share;
        size_t record;
    };
    std::vector<Glowing> glowing;
    float dMin = 0.0f, dMax = 0.0f;
    for (size_t i = 0; i < plan.records.size(); ++i) {
        const StarCloudPlan::Record& r = plan.records[i];
        float share = 1.0f;
        const int level = lights->PickLevel(&share, r.size);
        const Quarn3D_PointLightLevel* l = lights->GetLevel(level);
        // A record whose level has no texture is dropped here, before it can affect the depth
        // range below.
        if (!l || !l->m_texture) continue;
        glowing.push_back({level, share, i});
        const float d = float(Vector3Length(r.position));
        // The first record kept sets both ends of the range; starting from 0 would pull the
        // minimum down to 0.
        dMin = glowing.size() == 1 ? d : std::min(dMin, d);
        dMax = glowing.size() == 1 ? d : std::max(dMax, d);
    }
    // Puts records of one level side by side, which the batch loop needs because it ends a batch
    // at the first change of level. Being stable, it keeps the plan's order within a level.
    std::stable_sort(glowing.begin(), glowing.end(),
                     [](const Glowing& a, const Glowing& b) { return a.level < b.level; });
    float scale = 1.0f, offset = 0.0f;
    FitStarDepths(dMin, dMax, scale, offset);

    std::vector<StarVertex> vertices;
    size_t at = 0;
    while (at < glowing.size() && int(cloud.batches.size()) < kMaxStarBatches) {
        const int level = glowing[at].level;
        const Quarn3D_PointLightLevel* l = lights->GetLevel(level);
        vertices.clear();
        size_t end = at;
        // A batch ends when the level changes or it is full, so a level with many stars takes
        // several batches. Once kMaxStarBatches is reached, the remaining levels are left out.
        while (end < glowing.size() && glowing[end].level == level && int(end - at) < kMaxStarsPerBatch)
            ++end;
        // The middle of the level's cell in the texture. The triangle built around it is
        // equilateral, and its inscribed circle is the circle that just fits into the cell.
        const float cu = l->m_u + l->m_du * 0.5f, cv = l->m_v + l->m_dv * 0.5f;
        for (size_t g = at; g < end; ++g) {
            const StarCloudPlan::Record& r = plan.records[glowing[g].record];
            const float d = float(Vector3Length(r.position));
            // The division is sound because the plan has already rejected stars at distance zero.
            const Vector3 dir = r.position * (1.0f / d);
            const Vector3 p = dir * (d * scale + offset);
            // The size grows with the fitted distance, so moving a star nearer or farther does not
            // change how large it looks. With a level size of 32, h is 0.01 of the distance.
            const float h = (d * scale + offset) * l->m_size * 0.0003125f;
            Vector3 right = Vector3Cross(Vector3(0, 1, 0), dir);
            // For a star straight above or below, the cross product with the Y axis vanishes and
            // gives no direction, so the X axis is used.
            if (right.LengthSquared() < 1e-12) right = Vector3(1, 0, 0);
            right = Vector3Normalized(right);
            const Vector3 up = Vector3Normalized(Vector3Cross(dir, right)) * h;
            right = right * h;
            const Vector3 c = r.colour * glowing[g].share;
            // Packs opaque alpha, red, green and blue from the high byte down: (1, 0.5, 0) becomes
            // 0xFFFF7F00.
            const uint32_t colour = 0xFF000000u | Channel(c.x) << 16 | Channel(c.y) << 8 | Channel(c.z);
            // The corners lie 2h above the star, and h below it at 1.732h (the square root of 3)
            // to either side. That surrounds a circle of radius h, which matches half a texture
            // cell.
            const Vector3 top = p + up * 2.0f;
            const Vector3 left = p - up - right * 1.7320508f;
            const Vector3 rightPoint = p - up + right * 1.7320508f;
            vertices.push_back({top.x, top.y, top.z, colour, cu, cv - l->m_dv});
            vertices.push_back({left.x, left.y, left.z, colour, cu - 0.866f * l->m_du, cv + l->m_dv * 0.5f});
            vertices.push_back({rightPoint.x, rightPoint.y, rightPoint.z, colour, cu + 0.866f * l->m_du,
                                cv + l->m_dv * 0.5f});
        }
        StarCloud::Batch batch;
        // One triangle a star, so this number also serves as the primitive count when drawing.
        batch.starCount = int(end - at);
        batch.glowLevel = level;
        batch.texture = l->m_texture;
        const uint32_t bytes = uint32_t(vertices.size() * sizeof(StarVertex));
        plat::gfx::Result r = device->CreateVertexBuffer(bytes, plat::gfx::USAGE_WRITEONLY, 0,
                                                         plat::gfx::POOL_MANAGED, &batch.buffer);
        void* to = nullptr;
        if (plat::gfx::Failed(r) || !batch.buffer) {
            Quarn3D_ReportD3DFailure("CreateVertexBuffer", r, __FILE__, __LINE__);
        } else if (plat::gfx::Failed(r = batch.buffer->Lock(0, bytes, &to, 0)) || !to) {
            Quarn3D_ReportD3DFailure("VertexBuffer->Lock", r, __FILE__, __LINE__);
        } else {
            std::memcpy(to, vertices.data(), bytes);
            batch.buffer->Unlock();
        }
        cloud.batches.push_back(batch);
        at = end;
    }
    cloud.effect = Quarn3D_AcquireEffect("StarField");
}

// Draws the batches around the camera with one shared matrix. The matrix is set once before the
// loop, while texture and vertex stream change with each batch.
void DrawCloud(StarCloud& cloud, Quarn3D_Camera* camera) {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!device || !cloud.effect || cloud.batches.empty()) return;
    Vector3 centre, extent;
    PlayableArea(centre, extent);
    const Vector3 eye = camera->GetPosition();
    Matrix34 world = Matrix34Identity;
    const double e = Vector3Length(extent);
    Vector3 shift(0, 0, 0);
    // The cloud trails the camera slightly: the shift grows with the distance from the centre of
    // the playable area and, at its corner, reaches cfgSTARFIELD_PARALLAX times the near plane
    // distance. An area without size gives no shift, which avoids dividing by zero.
    if (e > 0.0 && std::isfinite(e))
        shift = (eye - centre) * float(double(cfgSTARFIELD_PARALLAX) * NEAR_CLIPPING_PLANE / e);
    world.SetRow(3, eye - shift);
    Matrix44 wvp;
    Quarn3D_WorldViewProjectionOf(world, wvp);
    Quarn3D_Effect* effect = cloud.effect;
    effect->SetParameter(kEP_WorldViewProjection, &wvp, sizeof(wvp));
    for (StarCloud::Batch& b : cloud.batches) {
        plat::gfx::Result r = device->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(kPosColorTex1));
        if (plat::gfx::Failed(r))
            Quarn3D_ReportD3DFailure("Quarn3D->GetDevice()->GetD3DDevice()->SetVertexDeclaration", r,
                                     __FILE__, __LINE__);
        r = device->SetStreamSource(0, b.buffer, 0, sizeof(StarVertex));
        if (plat::gfx::Failed(r))
            Quarn3D_ReportD3DFailure("Quarn3D->GetDevice()->GetD3DDevice()->SetStreamSource", r, __FILE__,
                                     __LINE__);
        // The texture is loaded before it is handed to the effect, and the effect's parameters are
        // set before Begin opens the passes.
        if (b.texture) b.texture->EnsureLoaded();
        Quarn3D_SetTextureParameter(effect, kEP_DiffuseTexture, b.texture);
        const int passes = effect->Begin();
        for (int p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            device->DrawPrimitive(plat::gfx::PT_TRIANGLELIST, 0, uint32_t(b.starCount));
            ++s_drawCalls;
            effect->EndPass();
        }
        effect->End();
    }
    // Unbinds the last batch's buffer, so the device does not go on using one that
    // ReleaseStarfield gives back.
    device->SetStreamSource(0, nullptr, 0, 0);
}

}  // namespace

// Reads little-endian floats one by one, so neither alignment nor the machine's byte order
// matters. Bytes after the last whole record are ignored, and null input gives an empty list.
std::vector<StarRecord> ParseStarRecords(const uint8_t* bytes, size_t size) {
    size_t n = bytes ? size / kStarRecordBytes : 0;
    if (n > kMaxStarRecords) {
        LWARN("stars.dat: %zu records, only the first %zu are read\n", n, kMaxStarRecords);
        n = kMaxStarRecords;
    }
    std::vector<StarRecord> out(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes + i * kStarRecordBytes;
        out[i] = {LEGetF32(p), LEGetF32(p + 4), LEGetF32(p + 8), LEGetF32(p + 12), LEGetF32(p + 16)};
    }
    return out;
}

void StarColourAndSize(const StarRecord& star, float brightness, float colour, Vector3& rgb, float& size) {
    // The ratio of blue to red. A colour index 2.5 above white gives 0.1 at colour setting 1,
    // hence red 1, green about 0.32 and blue 0.1 before the final power. A colour setting of 0
    // makes the ratio 1 and the stars white.
    const double r = std::pow(10.0, (double(star.colourIndex) - kWhiteColourIndex) * colour * -0.4);
    double c0, c1, c2;
    // Both branches scale the triple so that its strongest channel is 1; the brightness is carried
    // by the size alone.
    if (r < 1.0) {
        c0 = 1.0, c1 = std::sqrt(r), c2 = r;
    } else {
        c0 = 1.0 / r, c1 = 1.0 / std::sqrt(r), c2 = 1.0;
    }
    // The divisor makes up for how bright the colour itself looks. One channel is 1, so it is at
    // least 0.4 and cannot be zero. Negative brightness is raised to 0 and gives size 0.
    const double s = std::sqrt(std::max(0.0, double(brightness)) / (0.4 * c2 + 0.7 * c0 + c1)) *
                     cfgSTARFIELD_BRIGHTNESS * 120.0;
    // With the square root above, the size goes with brightness to the power 0.625: 256 times the
    // brightness gives 32 times the size.
    size = float(std::pow(s, 1.25));
    rgb = Vector3(float(std::pow(c0, 0.625)), float(std::pow(c1, 0.625)), float(std::pow(c2, 0.625)));
}

// Spreads u slots over a longer sorted list. The first quarter of the slots takes the brightest
// stars one for one, and the rest step evenly through the remainder. With u 100 and lastIndex
// 1000, slot 20 takes star 20 and slot 50 takes 25 + 975 * 25 / 75 = 350.
int StarSlotIndex(int j, int u, int lastIndex) {
    const int q = int(std::floor(u * 0.25));
    if (j <= q || u <= q) return j;
    return q + int(std::floor(double(lastIndex - q) * double(j - q) / double(u - q)));
}

// Finds the line d * scale + offset that squeezes the distances between the clip planes. If the
// stars span 10 to 1010 and the limits allow 30 to 530, scale is 0.5 and offset 25, so 10 becomes
// 30 and 1010 becomes 530. When all distances are equal, scale stays 1 and the offset moves them
// to the far value.
void FitStarDepths(float dMin, float dMax, float& scale, float& offset) {
    const float far = std::min(0.99f * STAR_FAR_CLIP_PLANE, dMax);
    const float near = std::max(1.41f * NEAR_CLIPPING_PLANE, dMin);
    scale = dMax > dMin ? (far - near) / (dMax - dMin) : 1.0f;
    offset = far - dMax * scale;
}

// Turns the catalogue into the list of records to draw, without touching the device. Stars are
// moved into the viewer's frame, sorted by brightness, cut off where they become too faint, and
// then assigned to at most maxStars slots.
StarCloudPlan PlanStarCloud(const std::vector<StarRecord>& catalogue, const StarfieldSettings& settings,
                            int maxStars) {
    StarCloudPlan plan;
    const Matrix34& t = settings.transform;
    const Vector3 origin = t.GetRow(3);
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const StarRecord& s = catalogue[i];
        // One value that is not finite would upset the sort and the depth range, so the whole star
        // is skipped.
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) ||
            !std::isfinite(s.colourIndex) || !std::isfinite(s.luminosity))
            continue;
        const Vector3 offset = Vector3(s.x, s.y, s.z) - origin;
        // Dotting with the rows applies the transposed rotation, which is the inverse only while
        // the rows are perpendicular and of unit length.
        const Vector3 p(Dot(t.GetRow(0), offset), Dot(t.GetRow(1), offset), Dot(t.GetRow(2), offset));
        const double d2 = p.LengthSquared();
        // Written as a negated test so that NaN is rejected too. A star exactly at the viewpoint
        // has no direction and would be infinitely bright.
        if (!(d2 > 0.0) || !std::isfinite(d2)) continue;
        // Falls with the square of the distance: luminosity 100 gives 1 at distance 10 and 0.25 at
        // distance 20, before the intensity is applied.
        const float brightness = float(double(s.luminosity) / d2 * settings.intensity);
        if (!std::isfinite(brightness)) continue;
        plan.stars.push_back({int(i), brightness, p, Vector3(), 0.0f});
    }
    // A stable sort keeps equally bright stars in catalogue order, so the same catalogue leads to
    // the same plan.
    std::stable_sort(plan.stars.begin(), plan.stars.end(),
                     [](const StarCloudPlan::Star& a, const StarCloudPlan::Star& b) {
                         return a.brightness > b.brightness;
                     });
    for (StarCloudPlan::Star& s : plan.stars)
        StarColourAndSize(catalogue[size_t(s.index)], s.brightness, settings.colour, s.rgb, s.size);
    plan.cutoffIndex = 0;
    // Searches from the faint end for the first star that is still visible, its size weighted by
    // its colour. If none passes, the cutoff stays 0 and the plan has no records.
    for (int i = int(plan.stars.size()) - 1; i >= 0; --i) {
        const StarCloudPlan::Star& s = plan.stars[size_t(i)];
        if (s.size * (0.3f * s.rgb.x + 0.58f * s.rgb.y + 0.113f * s.rgb.z) > 0.027f) {
            plan.cutoffIndex = i;
            break;
        }
    }
    // When the limit is not reached, count equals the cutoff and StarSlotIndex returns each slot
    // unchanged. When it is, the fainter stars are thinned out evenly rather than cut off at the
    // end.
    plan.count = std::max(0, std::min(maxStars, plan.cutoffIndex));
    for (int j = 0; j < plan.count; ++j) {
        const int star =
            std::clamp(StarSlotIndex(j, plan.count, plan.cutoffIndex), 0, int(plan.stars.size()) - 1);
        plan.slotStars.push_back(star);
        const StarCloudPlan::Star& s = plan.stars[size_t(star)];
        // The brightest slots become three records, one for each pure colour, sized by that
        // channel: size 10 with colour (1, 0.5, 0.25) gives 10, 5 and 2.5. BuildCloud then picks a
        // glow level for each channel separately.
        if (j < kThreeChannelStars) {
            const Vector3 pure[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
            const float channel[3] = {s.rgb.x, s.rgb.y, s.rgb.z};
            for (int c = 0; c < 3; ++c) plan.records.push_back({j, s.position, s.size * channel[c], pure[c]});
        } else {
            plan.records.push_back({j, s.position, s.size, s.rgb});
        }
    }
    return plan;
}

// Places one square of four corners at a distance from the centre, turned toward it and rolled at
// random. It returns false before drawing any random number when the set has no positive distance.
bool PlaceStarSprite(const StarSpriteSet::SetDescription& set, const StarSpriteSet::Entry& entry,
                     SRandom& random, const Vector3& centre, Vector3 (&corners)[4]) {
    const float m = float(set.maxDistance), v = set.distanceVariation;
    if (!(m > 0.0f)) return false;
    // The variation only brings a star nearer: a maximum of 1000 with a variation of 200 gives
    // distances from 800 to 1000.
    const float rv = random.RandScaled(v);
    Vector3 p;
    if (entry.heading == kRandomDirection) {
        Vector3 d;
        // Draws points in a cube until one falls within the unit ball, since keeping the corners
        // would crowd stars along the diagonals. Very short vectors are refused because their
        // direction is poorly defined.
        do {
            d = Vector3(random.RandScaled(2.0f) - 1.0f, random.RandScaled(2.0f) - 1.0f,
                        random.RandScaled(2.0f) - 1.0f);
        } while (d.LengthSquared() < 0.01 || d.LengthSquared() > 1.0);
        p = Vector3Normalized(d) * (m - rv);
    } else {
        const float r = m - rv;
        const float pitch = entry.pitch * kDegrees, heading = entry.heading * kDegrees;
        // Heading 0 and pitch 0 point along negative Z, heading 90 along negative X, and pitch 90
        // straight up.
        p = Vector3(-(r * std::cos(pitch) * std::sin(heading)), r * std::sin(pitch),
                    -(r * std::cos(pitch) * std::cos(heading)));
    }
    // This is half the edge, because the corners go out by it to both sides: a size of 5 makes a
    // square 10 wide.
    const float size = (set.maxSize - random.RandScaled(set.sizeVariation)) * entry.scale;
    const Vector3 z = Vector3Normalized(p * -1.0f);
    Vector3 a;
    // The random vector sets the roll of the square. It is drawn again when it is too short or
    // nearly parallel to the viewing direction, as the cross product would then give no usable
    // axis.
    do {
        a = Vector3(random.RandScaled(1.0f), random.RandScaled(1.0f), random.RandScaled(1.0f));
    } while (a.LengthSquared() < 0.1 || Vector3Cross(a, z).LengthSquared() < 1e-6);
    const Vector3 x = Vector3Normalized(Vector3Cross(a, z));
    const Vector3 y = Vector3Normalized(Vector3Cross(z, x));
    const Vector3 at = p + centre;
    const float sx[4] = {-size, size, size, -size}, sy[4] = {-size, -size, size, size};
    for (int i = 0; i < 4; ++i) corners[i] = at + x * sx[i] + y * sy[i];
    return true;
}

// An FNV-1a hash over the bytes of the settings. The file name counts only up to its terminator,
// so leftover bytes behind it do not change the sky. The mask keeps the result from being
// negative.
int32_t StarfieldSeed(const StarfieldSettings& settings) {
    uint32_t h = 2166136261u;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    };
    mix(settings.odf, std::strlen(settings.odf));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) mix(&settings.transform.m[r][c], 4);
    mix(&settings.intensity, 4);
    mix(&settings.colour, 4);
    return int32_t(h & 0x7FFFFFFF);
}

void SetStarfieldSettings(const StarfieldSettings& settings) {
    // Works on a copy, so the stored settings stay whole until all checks have passed, even if the
    // caller passes in the stored settings themselves.
    StarfieldSettings next = settings;
    next.odf[kStarfieldOdfSize - 1] = '\0';
    if (!IsBareDataName(next.odf)) {
        LWARN("SetStarfieldSettings(): star-field file \"%s\" refused (not a bare name); \"%s\" kept\n",
              next.odf, s_settings.odf);
        // A bad file name costs only the name, and the other values still apply. A value that is
        // not finite, tested next, refuses the whole change.
        std::memcpy(next.odf, s_settings.odf, sizeof(next.odf));
    }
    if (!FiniteMatrix(next.transform) || !std::isfinite(next.intensity) || !std::isfinite(next.colour)) {
        LWARN("SetStarfieldSettings(): a value is not finite; the settings are kept\n");
        return;
    }
    s_settings = next;
    RebuildStarfield();
}

const StarfieldSettings& GetStarfieldSettings() { return s_settings; }

// The order of the fields must match ReadStarfieldSettings. Each write stands left of "&& ok", so
// it runs even after an earlier failure.
bool WriteStarfieldSettings(FileWriter& writer) {
    bool ok = FileWriteString(writer, s_settings.odf, kStarfieldOdfSize, "StarfieldOdf");
    ok = FileWriteMatrix(writer, s_settings.transform, "StarfieldTransform") && ok;
    ok = FileWriteFloat(writer, s_settings.intensity, "StarfieldIntensity") && ok;
    ok = FileWriteFloat(writer, s_settings.colour, "StarfieldColor") && ok;
    return ok;
}

bool ReadStarfieldSettings(FileReader& reader) {
    // Files of the unreleased step hold no star-field block.
    if (reader.GetVersion() == kSaveUnreleasedVersion) return true;
    // Starts from the current settings, so a refused name keeps the old one, and stores the result
    // only at the end. A failed read therefore changes nothing. The star field itself is not
    // rebuilt here.
    StarfieldSettings next = s_settings;
    char odf[kStarfieldOdfSize] = {};
    bool ok = FileReadString(reader, odf, kStarfieldOdfSize);
    odf[kStarfieldOdfSize - 1] = '\0';
    ok = FileReadMatrix(reader, next.transform) && ok;
    // Older files lack both values and get 1, whatever the current settings are.
    next.intensity = 1.0f;
    next.colour = 1.0f;
    if (reader.GetVersion() > kStarfieldLastVersionWithoutIntensity) {
        ok = FileReadFloat(reader, next.intensity) && ok;
        ok = FileReadFloat(reader, next.colour) && ok;
    }
    if (!ok) return false;
    if (!FiniteMatrix(next.transform) || !std::isfinite(next.intensity) || !std::isfinite(next.colour)) {
        LWARN("ReadStarfieldSettings(): the star-field transform, intensity or colour is not finite\n");
        return false;
    }
    if (IsBareDataName(odf))
        std::memcpy(next.odf, odf, sizeof(odf));
    else
        LWARN("ReadStarfieldSettings(): star-field file \"%s\" refused (not a bare name); \"%s\" kept\n", odf,
              s_settings.odf);
    s_settings = next;
    return true;
}

// A negative limit becomes 0, which yields no catalogue stars. The new limit takes effect at the
// next rebuild.
void SetStarfieldMaxStars(int maxStars) { s_maxStars = std::max(0, maxStars); }
int GetStarfieldMaxStars() { return s_maxStars; }

// Both parts are thrown away and made anew, so pointers obtained earlier from GetStarSpriteSet or
// GetStarCloud are no longer valid.
void RebuildStarfield() {
    ReleaseStarfield();
    s_sprites = new StarSpriteSet;
    BuildSprites(*s_sprites);
    s_cloud = new StarCloud;
    BuildCloud(*s_cloud, s_maxStars);
    LLOG(LOG_DIAG, LOG_LOG, "Star field \"%s\": %d sprite stars, %d catalogue batches\n", s_settings.odf,
         int(s_sprites->sprites.size()), int(s_cloud->batches.size()));
}

void ReleaseStarfield() {
    delete s_sprites;
    s_sprites = nullptr;
    if (s_cloud) {
        // The vertex buffers belong to the batches and must be released by hand before the cloud
        // is deleted. The textures are borrowed from the glow levels and are left alone.
        for (StarCloud::Batch& b : s_cloud->batches)
            if (b.buffer) b.buffer->Release();
        delete s_cloud;
        s_cloud = nullptr;
    }
}

void DrawStarfield(Quarn3D_Camera* camera) {
    if (!camera) return;
    // An empty part counts as built: drawing never rebuilds.
    if (s_sprites)
        for (StarSpriteSet::Placed& p : s_sprites->sprites) p.sprite->DrawAtWorldPoint(camera, p.corners);
    if (s_cloud) DrawCloud(*s_cloud, camera);
}

// Null until the first rebuild and after a release, as is the cloud.
const StarSpriteSet* GetStarSpriteSet() { return s_sprites; }
const StarCloud* GetStarCloud() { return s_cloud; }
uint64_t GetStarCloudDrawCalls() { return s_drawCalls; }
