/*
 * Lights, sorts and draws nebulae made of puffs, either puff by puff or as one flat picture, the
 * impostor, seen from afar. Quarn3D_PrelightNebula stores a colour and an alpha in the puffs, and
 * the later puff drawing reads them. Quarn3D_ImpostorNeedsUpdate sets the fade and tells whether
 * the picture is stale, Quarn3D_UpdateNebulaImpostor redraws it between the begin and end scene
 * calls, and Quarn3D_RenderNebula chooses picture or puffs by the fade. Effects, illumination
 * surfaces and the sprite are shared through file-level pointers, while an impostor texture
 * belongs to its nebula's state.
 */
#include "render/Quarn3D_CloudUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Shadow.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

// Nonzero makes Quarn3D_ImpostorNeedsUpdate answer true whatever the camera did, as long as there
// is an instance and a camera.
int g_bAlwaysUpdate = 0;
// Nonzero draws the impostor through a shared sprite instead of the quad stored in the nebula's
// state.
int g_bUseSprite = 0;
float g_fImposterSpriteScale = 0.68f;
int g_fFadeOutStart = 300;
int g_fFadeOutEnd = 15;
LCONFIG_INT(g_bAlwaysUpdate, 0, true);
LCONFIG_INT(g_bUseSprite, 0, true);
LCONFIG_FLOAT(g_fImposterSpriteScale, 0.68f, true);
LCONFIG_INT(g_fFadeOutStart, 300, true);
LCONFIG_INT(g_fFadeOutEnd, 15, true);

namespace {

// Edge in pixels of the illumination surfaces and of the impostor textures. The viewports, the
// light scale and the footprint clamp are built on it as well, so they all follow a change here.
constexpr int kTargetEdge = 256;
// Both distances run from the camera to the surface of the nebula's bounding sphere. Below the
// first the fade is 0, above the second it is 1, and between them it rises evenly: 1500 gives 0.5.
constexpr float kDirectDistance = 1000.0f;
constexpr float kImpostorDistance = 2000.0f;
// In radians. Seen from 1500 units away, a sideways camera move of 5 units turns the view by about
// 0.0033 and makes the picture stale.
constexpr float kStaleAngle = 0.003f;
constexpr float kFarLightRange = 10000.0f;
constexpr float kOrthoLift = 20000.0f;

Quarn3D_CloudHooks s_hooks;
// The prelight draws into s_illumination and reads it back through s_illuminationResult, its copy
// in system memory.
Surface* s_illumination = nullptr;
Surface* s_illuminationResult = nullptr;
Quarn3D_Effect* s_prelightEffect = nullptr;
Quarn3D_Effect* s_nebulaEffect = nullptr;
Quarn3D_Sprite* s_imposterSprite = nullptr;
Quarn3D_TextureMaterial* s_imposterMaterial = nullptr;

void Report(Result r, const char* call, int line) {
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, line);
}

float Dot(const Vector3& a, const Vector3& b) {
    return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

// Normalising leaves a zero vector as it is.
Vector3 Normalize(const Vector3& v) {
    const double l = v.Length();
    return l > 0.0 ? Vector3(float(v.x / l), float(v.y / l), float(v.z / l)) : v;
}

Vector3 ToLocalPoint(const Matrix34& world, const Vector3& p) {
    Vector3 out;
    Matrix34::InverseTransformPoint(out, world, p);
    return out;
}

Vector3 ToLocalVector(const Matrix34& world, const Vector3& v) {
    Vector3 out;
    Matrix34::InverseRotateVector(out, world, v);
    return out;
}

// TransformPoint takes the point before the matrix, the reverse of the two inverse calls above.
Vector3 ToWorldPoint(const Matrix34& world, const Vector3& p) {
    Vector3 out;
    Matrix34::TransformPoint(out, p, world);
    return out;
}

// Width and height are measured on the near plane. Points are row vectors and depth runs from 0 at
// zn to 1 at zf: with zn 1 and zf 3 the two depth terms are 1.5 and -1.5, so z = 3 gives (4.5 -
// 1.5) / 3 = 1. The other cells are not written, so Matrix44 has to start out zeroed.
Matrix44 PerspectiveLH(float w, float h, float zn, float zf) {
    Matrix44 m;
    m.m[0][0] = 2.0f * zn / w;
    m.m[1][1] = 2.0f * zn / h;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// A local point to viewport pixels through world, view and projection.
bool Project(const Vector3& p, const Viewport& vp, const Matrix44& worldViewProjection, float* x, float* y) {
    float c[4];
    Matrix44TransformPoint(c, p, worldViewProjection);
    // On this exit x and y are not written, so the caller must have set them or ignore them.
    // Below, y is flipped because pixel rows count downwards: a clip position of 0, 0 lands at
    // 128, 128 in a 256-pixel viewport.
    if (c[3] == 0.0f) return false;
    *x = float(vp.x) + (1.0f + c[0] / c[3]) * float(vp.width) * 0.5f;
    *y = float(vp.y) + (1.0f - c[1] / c[3]) * float(vp.height) * 0.5f;
    return std::isfinite(*x) && std::isfinite(*y);
}

// A float in pixels, truncated; far outside the target it stays far outside.
int32_t Trunc(float v) {
    if (v != v) return 0;  // a degenerate nebula's NaN must not reach the conversion
    // Converting a float that does not fit the integer type is undefined in C++, so the range is
    // cut first: 1e9 becomes 1000000.
    return static_cast<int32_t>(std::clamp(v, -1.0e6f, 1.0e6f));
}

// Null while there is no engine or the engine has no device; the callers test for it.
Quarn3D_Device* EngineDevice() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

// Render target 0 is the back buffer again with the device's depth-stencil.
void RestoreBackBuffer() {
    if (Quarn3D_Device* device = EngineDevice()) device->RestoreBackBuffer(nullptr);
}

void ApplyCurrentCamera() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device && engine->m_camera) engine->m_device->SetCamera(engine->m_camera);
}

Texture* SplatTexture(const Quarn3D_NebulaView& nebula) {
    return nebula.m_splatTexture ? nebula.m_splatTexture : Quarn3D_GetGaussianTexture();
}

Texture* VolumeTexture(const Quarn3D_NebulaView& nebula) {
    return nebula.m_instance ? nebula.m_instance->m_volumeTexture : nullptr;
}

struct LightChoice {
    bool found = false;
    Quarn3D_CloudLightObject object;
};

void ConsiderLight(const Quarn3D_CloudLightObject& o, void* context) {
    auto* choice = static_cast<LightChoice*>(context);
    if (!o.m_hasLight) return;
    if (o.m_color[0] == 0.0f && o.m_color[1] == 0.0f && o.m_color[2] == 0.0f) return;
    if (o.m_lightType != 1 && !(o.m_range > kFarLightRange)) return;
    const float sum = o.m_color[0] + o.m_color[1] + o.m_color[2];
    const float best = choice->object.m_color[0] + choice->object.m_color[1] + choice->object.m_color[2];
    if (!choice->found || sum > best) {
        choice->found = true;
        choice->object = o;
    }
}

// The sum of the first (right - left) bytes of each row of the footprint in
// the read-back copy: bytes, not pixels, as the prelight has always summed.
double FootprintSum(Surface* copy, const Rect& rect) {
    // An empty or inverted rectangle, which a puff outside the target produces, counts as no
    // light.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return 0.0;
    LockedRect locked;
    if (Failed(copy->LockRect(&locked, &rect, 0))) return 0.0;
    double sum = 0.0;
    // The lock covers just the rectangle, so bits already points at its top left corner, and a row
    // step is the surface pitch. At four bytes a pixel, a footprint 40 wide reads 40 bytes, which
    // are the channels of its first 10 pixels.
    const auto* row = static_cast<const uint8_t*>(locked.bits);
    for (int32_t y = rect.top; y < rect.bottom; ++y, row += locked.pitch)
        for (int32_t i = 0; i < rect.right - rect.left; ++i) sum += row[i];
    copy->UnlockRect();
    return sum;
}

}  // namespace

// Both hooks are optional. Without forEachLightObject the prelight finds no light and changes
// nothing; without findDominantLight the puff drawing asks Quarn3D_FindDominantLight instead.
void Quarn3D_SetCloudHooks(const Quarn3D_CloudHooks& hooks) { s_hooks = hooks; }

// The centre and radius are used to measure the camera's distance. Any call marks the picture
// stale, even with unchanged values.
void Quarn3D_NebulaImpostorState::SetPlacement(const Vector3& centre, float radius) {
    m_boundCentre = centre;
    m_boundRadius = radius;
    m_dirty = true;
}

namespace {
// Every living impostor state, so that all textures can be released together. The constructor adds
// the state and the destructor removes it, so the list holds no dead pointer.
std::vector<Quarn3D_NebulaImpostorState*> s_impostorStates;
}  // namespace

Quarn3D_NebulaImpostorState::Quarn3D_NebulaImpostorState() { s_impostorStates.push_back(this); }

Quarn3D_NebulaImpostorState::~Quarn3D_NebulaImpostorState() {
    ReleaseImposter();
    s_impostorStates.erase(std::remove(s_impostorStates.begin(), s_impostorStates.end(), this),
                           s_impostorStates.end());
}

// Direct3D 9 cannot reset a device while default-pool textures like these exist. The states stay
// registered and dirty, so each picture is made again at its next update.
void Quarn3D_ReleaseNebulaImpostors() {
    for (Quarn3D_NebulaImpostorState* state : s_impostorStates) {
        state->ReleaseImposter();
        state->m_dirty = true;
    }
}

void Quarn3D_NebulaImpostorState::ReleaseImposter() {
    if (!m_imposter.m_pImposter) return;
    // The tracker is told first, while the pointer is still valid; the Release may destroy the
    // texture.
    MemTrackRemoveResource(m_imposter.m_pImposter);
    m_imposter.m_pImposter->Release();
    m_imposter.m_pImposter = nullptr;
}

// ---- illumination buffers ----------------------------------------------------------------

void Quarn3D_CreateCloudIlluminationBuffers() {
    Device* device = GetD3DDevice();
    if (!device) return;
    // Each surface is made only while its pointer is null. Calling this at every prelight
    // therefore costs little once both exist, and a surface that failed is tried again.
    if (!s_illumination) {
        const Result r =
            device->CreateRenderTarget(kTargetEdge, kTargetEdge, FMT_A8R8G8B8, 0, 0, true, &s_illumination);
        Report(r, "pDev->CreateRenderTarget", __LINE__);
        if (s_illumination) {
            s_illumination->SetName("CloudIlluminationBuffer");
            MemTrackAddRenderTarget("CloudIlluminationBuffer", s_illumination);
        }
    }
    // GetRenderTargetData needs a system memory surface of the same size and format as the render
    // target, so the two creations have to change together.
    if (!s_illuminationResult) {
        const Result r = device->CreateOffscreenPlainSurface(kTargetEdge, kTargetEdge, FMT_A8R8G8B8,
                                                             POOL_SYSTEMMEM, &s_illuminationResult);
        Report(r, "pDev->CreateOffscreenPlainSurface", __LINE__);
        if (s_illuminationResult) MemTrackAddSurface("CloudIlluminationBufferResult", s_illuminationResult);
    }
}

// The pointers go back to null, which lets the next prelight create the surfaces anew.
void Quarn3D_ReleaseCloudIlluminationBuffers() {
    for (Surface** s : {&s_illumination, &s_illuminationResult}) {
        if (!*s) continue;
        MemTrackRemoveResource(*s);
        (*s)->Release();
        *s = nullptr;
    }
}

Surface* Quarn3D_GetCloudIlluminationTarget() { return s_illumination; }

// ---- helpers ---------------------------------------------------------------------------

bool CompareCloudPuffNearFirst(const Quarn3D_CloudPuff* a, const Quarn3D_CloudPuff* b) {
    if (a->distance != b->distance) return a->distance < b->distance;
    // Equal distances fall back to the puffs' addresses. std::sort does not keep the order of
    // equal elements, so without this puffs at the same distance could change places between
    // draws.
    return a > b;
}

bool CompareCloudPuffFarFirst(const Quarn3D_CloudPuff* a, const Quarn3D_CloudPuff* b) {
    if (a->distance != b->distance) return a->distance > b->distance;
    return a > b;
}

namespace {

// The puffs ordered by their distance to a point of the nebula's own space;
// each puff keeps its distance for the sort and the draw.
std::vector<Quarn3D_CloudPuff*> SortPuffs(Quarn3D_NebulaView& nebula, const Vector3& localPoint,
                                          bool (*compare)(const Quarn3D_CloudPuff*,
                                                          const Quarn3D_CloudPuff*)) {
    // The pointers lead into nebula.m_puffs, so that array must stay where it is while the order
    // is in use.
    std::vector<Quarn3D_CloudPuff*> order(static_cast<size_t>(nebula.m_puffCount));
    for (int i = 0; i < nebula.m_puffCount; ++i) {
        Quarn3D_CloudPuff& p = nebula.m_puffs[i];
        // Overwritten by every sort: the value belongs to the last viewpoint sorted for, be it the
        // light's eye or a camera.
        p.distance = float(Vector3(p.x, p.y, p.z).Distance(localPoint));
        order[static_cast<size_t>(i)] = &p;
    }
    std::sort(order.begin(), order.end(), compare);
    return order;
}

}  // namespace

uint32_t Quarn3D_PackPuffColor(float a, float r, float g, float b) {
    // Bright puffs saturate; keeping only the low 8 bits would turn them dark.
    auto channel = [](float v) -> uint32_t {
        const float s = v * 255.0f;
        // Written as a negated test so that NaN gives 0 along with zero and negative values.
        if (!(s > 0.0f)) return 0;
        return s >= 255.0f ? 255u : static_cast<uint32_t>(s);
    };
    // Alpha is the top byte, then red, green and blue. A channel of 0.5 is 127.5 and is cut to
    // 127; 1.2 would be 306 and becomes 255.
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Edge in pixels of the square a puff gathers light from: 0.3 times its depth, times the pixels
// per unit. Depth 100 at 1.28 pixels per unit gives 38.4, so 38.
int Quarn3D_CloudFootprint(float depth, float scale) {
    const float edge = std::sqrt(0.09f * depth * depth) * scale;
    int n = Trunc(edge);
    // At least 1, because the prelight divides by n squared. The product is taken in 64 bits since
    // n can reach 1000000, whose square does not fit in 32.
    if (n * static_cast<int64_t>(n) < 1) n = 1;
    return n;
}

// The square around x, y, cut to the target. For x = 10 and n = 38 the columns run from 0, cut
// from -9, to 29. A centre far outside leaves right below left, which FootprintSum takes as empty.
Rect Quarn3D_CloudFootprintRect(float x, float y, int n) {
    const float half = static_cast<float>(n) * 0.5f;
    Rect r;
    r.left = std::max(0, Trunc(x - half));
    r.top = std::max(0, Trunc(y - half));
    r.right = std::min(kTargetEdge - 1, Trunc(x + half));
    r.bottom = std::min(kTargetEdge - 1, Trunc(y + half));
    return r;
}

namespace {
// The camera's up axis in world space: the second column of a view matrix
// (its rows are the world axes seen from the camera).
Vector3 ViewUp(const Matrix44& view) { return Vector3(view.m[0][1], view.m[1][1], view.m[2][1]); }
}  // namespace

Vector3 Quarn3D_CloudLightUp(const Vector3& d) {
    // Looking straight up or straight down, (0, 1, 0) cannot serve as up.
    return std::fabs(std::fabs(d.y) - 1.0f) < 0.000001f ? Vector3(1.0f, 0.0f, 0.0f)
                                                        : Vector3(0.0f, 1.0f, 0.0f);
}

// ---- prelighting -------------------------------------------------------------------------

void Quarn3D_PrelightNebula(Quarn3D_NebulaView& nebula) {
    Device* device = GetD3DDevice();
    if (!device || !nebula.m_puffs || nebula.m_puffCount <= 0) return;
    // T falls as the extinction grows: 0.5 gives about 0.607, so every puff gets the alpha 0.393.
    const float T = std::exp(-nebula.m_extinction);
    const float k = nebula.m_albedo * nebula.m_extinction * 0.7853982f;

    LightChoice choice;
    if (s_hooks.forEachLightObject) s_hooks.forEachLightObject(&ConsiderLight, &choice);
    // Without a light the puffs keep the colours they already have.
    if (!choice.found) return;
    const Quarn3D_CloudLightObject& light = choice.object;
    const Vector3 position = nebula.m_matrix.GetRow(3);
    // d points from the nebula towards the light, so the light view looks
    // along the light's travel and the puffs nearest the light come first.
    const Vector3 d = light.m_lightType == 1 ? light.m_matrix.GetRow(2) * -1.0f
                                             : Normalize(light.m_matrix.GetRow(3) - position);

    // The light's view just encloses the bounding sphere. With R = 100 the eye stands 110 from the
    // centre, the near plane is at 10 and the far plane at 210, so the sphere's whole depth fits.
    // Its width of 200 fills the 256 pixels, which makes s 1.28 pixels per unit.
    const Vector3 c = ToWorldPoint(nebula.m_matrix, nebula.m_sphere.centre);
    const float R = nebula.m_sphere.radius;
    const Vector3 eye = c + d * (1.1f * R);
    const Matrix44 view = Quarn3D_MatrixLookAtLH(eye, c, Quarn3D_CloudLightUp(d));
    const Matrix44 projection = Quarn3D_MatrixOrthoLH(2.0f * R, 2.0f * R, 0.1f * R, 2.1f * R);
    const float s = float(kTargetEdge) / (2.0f * R);

    const Vector3 localEye = ToLocalPoint(nebula.m_matrix, eye);
    // The order carries the result: each puff is lit by what the puffs nearer to the light have
    // left in the target, so those must be drawn first.
    const std::vector<Quarn3D_CloudPuff*> order = SortPuffs(nebula, localEye, &CompareCloudPuffNearFirst);

    // Made at the first prelight after a reset: most games light no nebula.
    Quarn3D_CreateCloudIlluminationBuffers();
    Report(device->SetRenderTarget(0, s_illumination), "pDev->SetRenderTarget", __LINE__);
    Report(device->SetDepthStencilSurface(nullptr), "pDev->SetDepthStencilSurface", __LINE__);
    // White stands for light that nothing has blocked yet.
    Report(device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), "pDev->Clear", __LINE__);
    // The result is kept because EndScene may only follow a BeginScene that succeeded. In Direct3D
    // 9 BeginScene fails while another scene is open, and that scene is then left for its owner to
    // end.
    const Result began = device->BeginScene();
    Report(began, "pDev->BeginScene", __LINE__);
    const Viewport viewport{0, 0, kTargetEdge, kTargetEdge, 0.0f, 1.0f};
    Report(device->SetViewport(viewport), "pDev->SetViewport", __LINE__);
    Report(device->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(kPosNormTex1)),
           "pDev->SetVertexDeclaration", __LINE__);

    Matrix44 world;
    Matrix34ToD3DMatrix(world, nebula.m_matrix);
    Matrix44 wvp;
    Matrix44Multiply(wvp, world, view);
    // The output is also an input here, so Matrix44Multiply has to cope with that.
    Matrix44Multiply(wvp, wvp, projection);
    Quarn3D_Effect* effect = Quarn3D_AcquireEffectInto(s_prelightEffect, "nebulaprelight");
    int passes = 0;
    if (effect) {
        effect->SetParameter(kEP_WorldViewProjection, &wvp, sizeof(wvp));
        effect->SetTexture(kEP_DiffuseTexture, SplatTexture(nebula));
        const float tiling[3] = {nebula.m_perlinTiling, nebula.m_perlinTiling, nebula.m_perlinTiling};
        effect->SetParameter(kEP_VolumeScale, tiling, sizeof(tiling));
        effect->SetTexture(kEP_VolumeTexture, VolumeTexture(nebula));
        passes = effect->Begin();
    }

    // The light view's up axis in the nebula's own space, where the puff corners are built.
    const Vector3 u = ToLocalVector(nebula.m_matrix, ViewUp(view));
    for (Quarn3D_CloudPuff* puff : order) {
        const Vector3 p(puff->x, puff->y, puff->z);
        const Vector3 w = ToWorldPoint(nebula.m_matrix, p);
        // The distance along the light's axis, counted from the near plane. With R = 100 a puff at
        // the sphere's centre gives 110 - 10 = 100.
        const float depth = std::fabs(Dot(eye - w, d)) - 0.1f * R;
        const int n = Quarn3D_CloudFootprint(depth, s);
        float x = 0.0f, y = 0.0f;
        const bool projected = Project(p, viewport, wvp, &x, &y);

        // The copy is repeated for each puff because the puff drawn before has changed the target.
        // Reading back makes the processor wait for the graphics card, so the cost grows with the
        // number of puffs.
        const Result copied = s_illumination && s_illuminationResult
                                  ? device->GetRenderTargetData(s_illumination, s_illuminationResult)
                                  : D3DERR_INVALIDCALL;
        if (Failed(copied)) {
            Report(copied, "pDev->GetRenderTargetData", __LINE__);
            // A puff whose copy failed keeps its former colour and is not drawn, so it takes no
            // part in lighting the puffs behind it.
            continue;
        }
        const double sum =
            projected ? FootprintSum(s_illuminationResult, Quarn3D_CloudFootprintRect(x, y, n)) : 0.0;
        const float I = float(sum / (double(n) * n * 255.0)) * k * 0.09f;
        puff->r = light.m_color[0] * I;
        puff->g = light.m_color[1] * I;
        puff->b = light.m_color[2] * I;
        puff->a = 1.0f - T;

        const float gain = std::min(1.5f * I, 1.0f);
        const float drawColor[4] = {gain, gain, gain, 1.0f - T};
        // The colours are stored by now, so a missing effect costs only the drawing into the
        // target.
        if (!effect) continue;
        effect->SetParameter(kEP_MaterialDiffuseColor, drawColor, sizeof(drawColor));
        effect->CommitChanges();

        // m points from the puff to the light's eye, and the quad is spanned by two directions at
        // right angles to it, so it faces the light.
        const Vector3 m = Normalize(localEye - p);
        const Vector3 um = Vector3Cross(u, m);
        const Vector3 b = um * puff->size;
        const Vector3 a = Vector3Cross(m, um) * puff->size;
        const Vector3 corners[4] = {p + a - b, p + a + b, p - a + b, p - a - b};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        Quarn3D_BatchVertex32 quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = {{corners[i].x, corners[i].y, corners[i].z, 0.0f, 0.0f, 1.0f, uv[i][0], uv[i][1]}};
        // One pass at most, and none when Begin reported none.
        for (int pass = 0; pass < std::min(passes, 1); ++pass) {
            effect->BeginPass(0);
            Report(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(Quarn3D_BatchVertex32)),
                   "pDev->DrawPrimitiveUP", __LINE__);
            effect->EndPass();
        }
    }
    if (effect) effect->End();
    RestoreBackBuffer();
    if (!Failed(began)) Report(device->EndScene(), "pDev->EndScene", __LINE__);
    ApplyCurrentCamera();
}

// ---- impostors ---------------------------------------------------------------------------

bool Quarn3D_ImpostorNeedsUpdate(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera) {
    Quarn3D_NebulaImpostorState* inst = nebula.m_instance;
    if (!inst || !camera) return false;
    // These cases answer before the fade is computed, so m_fade keeps its last value. A missing
    // texture counts as stale, which brings about its creation.
    if (inst->m_dirty || g_bAlwaysUpdate != 0 || !inst->m_imposter.m_pImposter) return true;
    const Vector3 E = camera->GetPosition();
    // Negative when the camera is inside the sphere, which the next test treats as near.
    const float dist = float(E.Distance(inst->m_boundCentre)) - inst->m_boundRadius;
    if (dist < kDirectDistance) {
        // Close up the puffs are drawn themselves, so the picture may go stale without being
        // redrawn.
        inst->m_fade = 0.0f;
        return false;
    }
    inst->m_fade =
        dist > kImpostorDistance ? 1.0f : (dist - kDirectDistance) / (kImpostorDistance - kDirectDistance);
    const Vector3 last(inst->m_lastCameraPosition[0], inst->m_lastCameraPosition[1],
                       inst->m_lastCameraPosition[2]);
    // Compares the direction to each corner from the present camera with that from the camera the
    // picture was made for. One corner off by more than kStaleAngle is enough.
    for (const Quarn3D_BatchVertex32& corner : inst->m_corners) {
        const Vector3 q(corner.v[0], corner.v[1], corner.v[2]);
        const Vector3 now = Normalize(q - E);
        const Vector3 then = Normalize(q - last);
        // Rounding can push the product of two unit vectors just past 1, where acos returns NaN
        // and the comparison below would always fail.
        const float cosine = std::clamp(Dot(then, now), -1.0f, 1.0f);
        if (std::fabs(std::acos(cosine)) > kStaleAngle) return true;
    }
    return false;
}

// Opens the scene that Quarn3D_UpdateNebulaImpostor draws in; several nebulae can be updated
// before Quarn3D_EndImpostorScene closes it. The caller has to look at the result, as nothing is
// reported here.
Result Quarn3D_BeginImpostorScene() {
    Device* device = GetD3DDevice();
    return device ? device->BeginScene() : D3DERR_INVALIDCALL;
}

void Quarn3D_EndImpostorScene() {
    Device* device = GetD3DDevice();
    if (!device) return;
    Report(device->EndScene(), "pDev->EndScene", __LINE__);
    // The back buffer is bound before the camera is applied, because the camera's viewport has to
    // fit the bound target.
    RestoreBackBuffer();
    ApplyCurrentCamera();
}

void Quarn3D_UpdateNebulaImpostor(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera) {
    Device* device = GetD3DDevice();
    Quarn3D_NebulaImpostorState* inst = nebula.m_instance;
    if (!device || !inst || !camera) return;
    const Vector3 E = camera->GetPosition();
    // Remembered for the next staleness test, together with the corners written below.
    inst->m_lastCameraPosition[0] = E.x, inst->m_lastCameraPosition[1] = E.y,
    inst->m_lastCameraPosition[2] = E.z;
    // Cleared even if the texture cannot be created; the null texture then keeps
    // Quarn3D_ImpostorNeedsUpdate answering true, so creation is tried again.
    inst->m_dirty = false;
    if (!inst->m_imposter.m_pImposter) {
        const Result r = device->CreateTexture(kTargetEdge, kTargetEdge, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8,
                                               POOL_DEFAULT, &inst->m_imposter.m_pImposter);
        Report(r, "pDev->CreateTexture", __LINE__);
        if (inst->m_imposter.m_pImposter) {
            inst->m_imposter.m_pImposter->SetName("NebulaImposteur");
            MemTrackAddRenderTarget("NebulaImposteur", inst->m_imposter.m_pImposter);
        }
    }

    const Vector3 C = nebula.m_matrix.GetRow(3);
    const float R = nebula.m_sphere.radius;
    // Half the edge of the picture's quad, about 0.707 R: a radius of 100 gives 70.7.
    const float h = std::sqrt(R * R * 0.5f);
    const Vector3 U = camera->m_cameraMatrix.GetRow(1);
    const Matrix44 view = Quarn3D_MatrixLookAtLH(E, C, U);
    float nearZ = float(C.Distance(E)) - h;
    // The near plane must stay in front of the camera even when the camera is close to the nebula
    // or inside it. The negated test catches NaN too.
    if (!(nearZ > 1.0f)) nearZ = 1.0f;
    // From 3000 units away with R = 100, the near plane lies at about 2929.3 and the far plane at
    // 3070.7.
    const Matrix44 projection = PerspectiveLH(2.0f * h, 2.0f * h, nearZ, nearZ + 2.0f * h);

    const Vector3 f = Normalize(C - E);
    const Vector3 r = Normalize(Vector3Cross(U, f));
    const Vector3 v = Normalize(Vector3Cross(f, r));
    // Q is the middle of the near plane. The quad has exactly the size of the projection's window
    // there, so from E each texel lies in the direction it was rendered from. Changing the
    // projection or the corners alone would shift or stretch the picture.
    const Vector3 Q = E + f * nearZ;
    // Points back to the camera with the length nearZ; it is not a unit vector.
    const Vector3 normal = (f * nearZ).Negate();
    const Vector3 corners[4] = {Q + r * h + v * h, Q - r * h + v * h, Q - r * h - v * h, Q + r * h - v * h};
    const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        inst->m_corners[i] = {
            {corners[i].x, corners[i].y, corners[i].z, normal.x, normal.y, normal.z, uv[i][0], uv[i][1]}};

    // GetSurfaceLevel adds a reference to the surface, which the Release below gives back.
    Surface* level = nullptr;
    Result res = inst->m_imposter.m_pImposter ? inst->m_imposter.m_pImposter->GetSurfaceLevel(0, &level)
                                              : D3DERR_INVALIDCALL;
    Report(res, "pNebula->GetNebInstance()->GetImposter().m_pImposter->GetSurfaceLevel", __LINE__);
    // No depth buffer is bound, so the puffs overlap purely by their drawing order.
    Report(device->SetDepthStencilSurface(nullptr), "pDev->SetDepthStencilSurface", __LINE__);
    if (level) {
        Report(device->SetRenderTarget(0, level), "pDev->SetRenderTarget", __LINE__);
        // The viewport is checked against the target it is set for.
        Report(device->SetViewport(Viewport{0, 0, kTargetEdge, kTargetEdge, 0.0f, 1.0f}), "pDev->SetViewport",
               __LINE__);
        // Cleared to zero alpha, so where no puff is drawn the impostor's blending leaves the
        // screen as it was.
        Report(device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0), "pDev->Clear", __LINE__);
        Quarn3D_RenderNebulaPuffs(nebula, E, view, projection);
        level->Release();
    }
    // The camera goes back on the device when the impostor scene ends: its
    // viewport does not fit the 256-pixel target still bound here.
}

// ---- drawing -----------------------------------------------------------------------------

void Quarn3D_RenderNebula(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera) {
    if (!camera) return;
    // The picture is used only once the fade has reached 1, that is from a distance of 2000 on; at
    // a fade of 0.5 the puffs are still drawn directly. An orthographic camera always gets the
    // puffs, as the picture is made with a perspective projection.
    if (nebula.m_instance && nebula.m_instance->m_fade >= 1.0f && !camera->m_orthographic)
        Quarn3D_RenderNebulaImpostor(nebula, camera);
    else
        Quarn3D_RenderNebulaDirect(nebula, camera);
}

void Quarn3D_RenderNebulaDirect(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera) {
    Quarn3D_Device* device = EngineDevice();
    if (!device || !camera) return;
    Vector3 viewpoint = camera->GetPosition();
    // An orthographic camera has no single eye point. Raising the viewpoint far along y makes the
    // directions to the puffs nearly parallel and sorts them mostly by height.
    if (camera->m_orthographic) viewpoint.y += kOrthoLift;
    Quarn3D_RenderNebulaPuffs(nebula, viewpoint, device->m_view, device->m_projection);
}

void Quarn3D_RenderNebulaPuffs(Quarn3D_NebulaView& nebula, const Vector3& viewpoint, const Matrix44& view,
                               const Matrix44& projection) {
    if (!nebula.m_puffs || nebula.m_puffCount <= 0) return;
    const Vector3 local = ToLocalPoint(nebula.m_matrix, viewpoint);
    // Farthest first, because blended puffs must be laid over those behind them.
    const std::vector<Quarn3D_CloudPuff*> order = SortPuffs(nebula, local, &CompareCloudPuffFarFirst);

    const Quarn3D_LightEntry* light =
        s_hooks.findDominantLight ? s_hooks.findDominantLight() : Quarn3D_FindDominantLight();
    // Without a light nothing is drawn; an impostor being updated then stays as it was cleared,
    // fully transparent.
    if (!light || !light->m_light) return;
    const Vector3 position = nebula.m_matrix.GetRow(3);
    // Here the direction is that of the light's travel, opposite to d in the prelight. The sign
    // has no effect on the result, as the cosine is squared below.
    const Vector3 direction = light->m_light->GetLightType() == Quarn3D_Light::LIGHT_DIRECTIONAL
                                  ? light->m_transform.GetRow(2)
                                  : Normalize(position - light->m_transform.GetRow(3));
    const Vector3 l = ToLocalVector(nebula.m_matrix, direction);

    Quarn3D_Effect* effect = Quarn3D_AcquireEffectInto(s_nebulaEffect, "nebula");
    Quarn3D_QuadBatch<Quarn3D_BatchVertex24>* batch = Quarn3D_GetPuffBatch();
    if (!effect || !batch) return;
    Matrix44 world;
    Matrix34ToD3DMatrix(world, nebula.m_matrix);
    Matrix44 wvp;
    Matrix44Multiply(wvp, world, view);
    Matrix44Multiply(wvp, wvp, projection);
    // The matrix and colours set from here on belong to this nebula alone, which is why its quads
    // are flushed before returning.
    effect->SetParameter(kEP_WorldViewProjection, &wvp, sizeof(wvp));
    effect->SetTexture(kEP_DiffuseTexture, SplatTexture(nebula));
    if (Device* device = GetD3DDevice())
        for (uint32_t sampler = 0; sampler < 5; ++sampler)
            for (uint32_t state : {SAMP_MIPFILTER, SAMP_MAGFILTER, SAMP_MINFILTER})
                device->SetSamplerState(sampler, state, TEXF_LINEAR);
    const float tiling[3] = {nebula.m_perlinTiling, nebula.m_perlinTiling, nebula.m_perlinTiling};
    effect->SetParameter(kEP_VolumeScale, tiling, sizeof(tiling));
    effect->SetTexture(kEP_VolumeTexture, VolumeTexture(nebula));
    const float ambient[4] = {nebula.m_primaryColor[0], nebula.m_primaryColor[1], nebula.m_primaryColor[2],
                              1.0f};
    const float diffuse[4] = {nebula.m_secondaryColor[0], nebula.m_secondaryColor[1],
                              nebula.m_secondaryColor[2], 1.0f};
    effect->SetParameter(kEP_MaterialAmbientColor, ambient, sizeof(ambient));
    effect->SetParameter(kEP_MaterialDiffuseColor, diffuse, sizeof(diffuse));

    batch->m_vertexFormat = kPosColorTex1;
    batch->BeginPending();
    batch->ClearCallback();
    batch->m_effect = effect;

    const Vector3 u = ToLocalVector(nebula.m_matrix, ViewUp(view));
    for (const Quarn3D_CloudPuff* puff : order) {
        const Vector3 p(puff->x, puff->y, puff->z);
        // From the viewpoint to the puff, in the nebula's own space like l and u.
        const Vector3 m = Normalize(p - local);
        const float c = Dot(l, m);
        // A puff seen along the light's line, from either side, gets 1.5 times its stored colour;
        // one seen at a right angle gets 0.75. The alpha is not scaled.
        const float g = 0.75f * (1.0f + c * c);
        const uint32_t packed = Quarn3D_PackPuffColor(puff->a, g * puff->r, g * puff->g, g * puff->b);
        // Both axes are made unit length before scaling, so the quad's edge is twice the puff's
        // size.
        const Vector3 right = Normalize(Vector3Cross(m, u)) * puff->size;
        const Vector3 up = Normalize(Vector3Cross(right, m)) * puff->size;
        Quarn3D_BatchVertex24* v = batch->Reserve(4);
        // When the batch has no room to give, this puff is left out and the loop goes on.
        if (!v) continue;
        const Vector3 corners[4] = {p + up - right, p + up + right, p - up + right, p - up - right};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            float colorWord;
            static_assert(sizeof(colorWord) == sizeof(packed), "a packed colour fills one float slot");
            // Copies the bits unchanged; a cast would turn the packed colour into a number and
            // lose it.
            std::memcpy(&colorWord, &packed, sizeof(packed));
            v[i] = {{corners[i].x, corners[i].y, corners[i].z, colorWord, uv[i][0], uv[i][1]}};
        }
    }
    if (batch->HasPending()) {
        batch->Flush();
        batch->BeginPending();
    }
    batch->ClearCallback();
}

void Quarn3D_RenderNebulaImpostor(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera) {
    Quarn3D_NebulaImpostorState* inst = nebula.m_instance;
    Quarn3D_Device* qdevice = EngineDevice();
    if (!inst || !qdevice || !camera) return;
    Texture* imposter = inst->m_imposter.m_pImposter;
    // The sprite path places the picture at the nebula's origin and sizes it from the radius,
    // without the stored corners.
    if (g_bUseSprite != 0) {
        if (!s_imposterSprite) {
            // Null stands for the engine's "Global" database, whose materials go at shutdown.
            s_imposterSprite = new Quarn3D_Sprite(nullptr, "imposteur");
            s_imposterMaterial = new Quarn3D_TextureMaterial(nullptr, "imposter", 3, 0.0f, 3, 2, BLEND_ONE,
                                                             BLEND_INVSRCALPHA, 0);
            s_imposterSprite->SetTextureMaterial(s_imposterMaterial);
            s_imposterSprite->m_flags |= Quarn3D_Sprite::kSwapV;
        }
        // Set anew at each draw, because all nebulae share one sprite while each has its own
        // texture.
        Quarn3D_Effect* screen = Quarn3D_GetScreenGeometryEffect();
        if (screen) screen->SetTexture(kEP_DiffuseTexture, imposter);
        s_imposterSprite->m_effect = screen;
        s_imposterSprite->SetTexture(static_cast<Quarn3D_Texture*>(nullptr));
        // The z sort is switched off around this one draw, and the value SetEnabled returned is
        // put back afterwards.
        const bool was = qdevice->m_zSort ? qdevice->m_zSort->SetEnabled(false) : false;
        // The scale applies to the sphere's diameter: at 0.68 a radius of 100 gives a size of 136.
        s_imposterSprite->DrawScaled(camera, nebula.m_matrix.GetRow(3),
                                     g_fImposterSpriteScale * 2.0f * nebula.m_sphere.radius);
        if (qdevice->m_zSort) qdevice->m_zSort->SetEnabled(was);
        return;
    }
    Quarn3D_Effect* effect = Quarn3D_GetFlatDiffuseEffect();
    Quarn3D_QuadBatch<Quarn3D_BatchVertex32>* batch = Quarn3D_GetImpostorBatch();
    if (!effect || !batch) return;
    // The stored corners are already in world space, so the world matrix is the identity. Setting
    // only the diagonal relies on Matrix44 starting out zeroed.
    Matrix44 identity;
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    Matrix44 wvp;
    Matrix44Multiply(wvp, identity, qdevice->m_view);
    Matrix44Multiply(wvp, wvp, qdevice->m_projection);
    effect->SetParameter(kEP_WorldViewProjection, &wvp, sizeof(wvp));
    effect->SetTexture(kEP_DiffuseTexture, imposter);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    effect->SetParameter(kEP_MaterialAmbientColor, white, sizeof(white));
    effect->SetParameter(kEP_MaterialDiffuseColor, black, sizeof(black));
    // The impostor holds premultiplied colour.
    effect->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    // The screen keeps 1 - alpha of its colour: where the picture's alpha is 0 it shows through
    // whole.
    effect->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    effect->ChooseTechnique(0);
    effect->SetRenderState(RS_ZWRITEENABLE, 0);
    effect->SetRenderState(RS_CULLMODE, CULL_NONE);
    // The quad must not write depth, or its empty corners would hide what is drawn later behind
    // them.
    Quarn3D_Device::SetZWriteEnable(false);
    Quarn3D_ApplyDepthState(effect);

    batch->m_vertexFormat = kPosNormTex1;
    batch->BeginPending();
    batch->ClearCallback();
    batch->m_effect = effect;
    // The corners come from the last Quarn3D_UpdateNebulaImpostor, not from the present camera, so
    // between updates the picture keeps the place it was rendered for.
    if (Quarn3D_BatchVertex32* v = batch->Reserve(4))
        for (int i = 0; i < 4; ++i) v[i] = inst->m_corners[i];
    batch->Flush();
    batch->BeginPending();
    batch->ClearCallback();
    // Depth writes are on after this call, whatever they were before it.
    Quarn3D_Device::SetZWriteEnable(true);
}

// Drops the pointers without deleting, because the objects belong to others; the null values make
// the next draw acquire or create them again. The illumination surfaces are not touched here:
// Quarn3D_ReleaseCloudIlluminationBuffers frees them.
void Quarn3D_ForgetCloudResources() {
    s_prelightEffect = nullptr;
    s_nebulaEffect = nullptr;
    // The sprite and material went with the engine's databases.
    s_imposterSprite = nullptr;
    s_imposterMaterial = nullptr;
}
