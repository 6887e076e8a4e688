/*
 * Maps the engine's pixel format codes to device formats and back, converts single pixels between
 * uncompressed layouts, and hands out vertex declarations by format code. Pixels travel through
 * four 8-bit channels, so one unpack and one pack step serve each pair of layouts. The vertex
 * table is indexed by code, so its rows must keep the order of the codes. Declarations are made on
 * first use and stay cached under a lock until they are released together; a later request makes
 * them anew.
 */
#include "render/Quarn3D_Formats.h"

#include <strings.h>

#include <mutex>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Log.h"

using namespace plat::gfx;

namespace {

struct FormatPair {
    int code;
    Format d3d;
    bool fromD3D;  // recognised when read back
    bool toD3D;    // created
};
// Rows may work one way: P8 and R3G3B2 are recognised but not created, DXT2 and DXT4 the reverse.
// Codes 10 and 15 have no row and map to FMT_UNKNOWN.
constexpr FormatPair kFormats[] = {
    {0, FMT_P8, true, false},      {1, FMT_R3G3B2, true, false},  {2, FMT_R5G6B5, true, true},
    {3, FMT_X1R5G5B5, true, true}, {4, FMT_R8G8B8, true, true},   {5, FMT_X8R8G8B8, true, true},
    {6, FMT_A4R4G4B4, true, true}, {7, FMT_A1R5G5B5, true, true}, {8, FMT_A8R8G8B8, true, true},
    {9, FMT_DXT1, true, true},     {11, FMT_DXT2, false, true},   {12, FMT_DXT3, true, true},
    {13, FMT_DXT4, false, true},   {14, FMT_DXT5, true, true},    {16, FMT_D16, true, true},
    {17, FMT_D24S8, true, true},   {18, FMT_D24X8, true, true},   {19, FMT_D32, true, true},
};
// Code 9, DXT1, needs half a byte per pixel, which an int cannot hold, and stands as 0; do not
// divide by the result untested.
constexpr int kBytesPerPixel[15] = {1, 1, 2, 2, 3, 4, 2, 2, 4, 0, 0, 1, 1, 1, 1};

// Each channel is 0 to 255. Narrower ones fill the high bits and leave the low bits zero, so a
// full 5-bit channel reads 0xF8, not 0xFF.
struct Unpacked {
    uint32_t a, r, g, b;
};

bool HasAlpha(int code) { return code == 6 || code == 7 || code == 8 || (code >= 11 && code <= 14); }

// Layouts without alpha give a = 0. On a false return p is left unset. 0xFFFF as code 2 gives r
// 0xF8, g 0xFC, b 0xF8.
bool Unpack(uint32_t v, int f, Unpacked& p) {
    switch (f) {
        case 1:
            p = {0, v & 0xE0, (v & 0x1C) << 3, (v & 0x03) << 6};
            return true;
        case 2:
            p = {0, (v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8};
            return true;
        case 3:
            p = {0, (v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8};
            return true;
        case 4:
        case 5:
            p = {0, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
            return true;
        case 6:
            p = {(v >> 8) & 0xF0, (v >> 4) & 0xF0, v & 0xF0, (v << 4) & 0xF0};
            return true;
        case 7:
            p = {(v & 0x8000) ? 255u : 0u, (v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8};
            return true;
        case 8:
            p = {(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
            return true;
        default:
            return false;
    }
}

// Drops the low bits without rounding; ok tells a failed call from a pixel whose packed value is
// 0.
uint32_t Pack(const Unpacked& p, int f, bool& ok) {
    ok = true;
    switch (f) {
        case 1:
            return (p.r & 0xE0) | ((p.g >> 3) & 0x1C) | (p.b >> 6);
        case 2:
            return ((p.r >> 3) << 11) | ((p.g & 0xFC) << 3) | (p.b >> 3);
        case 3:
            return ((p.r >> 3) << 10) | ((p.g & 0xF8) << 2) | (p.b >> 3);
        case 4:
        case 5:
            return (p.r << 16) | (p.g << 8) | p.b;
        case 6:
            return (((p.a & 0xF0) | (p.r >> 4)) << 8) | (p.g & 0xF0) | (p.b >> 4);
        case 7:
            return ((p.a >> 7) << 15) | ((p.r & 0xF8) << 7) | ((p.g & 0xF8) << 2) | (p.b >> 3);
        case 8:
            return (p.a << 24) | (p.r << 16) | (p.g << 8) | p.b;
        default:
            ok = false;
            return 0;
    }
}

// The key colour transparent pixels become: black.
constexpr float kKeyColor[3] = {0.0f, 0.0f, 0.0f};

// size covers the whole vertex over all streams: kPosNormTex1ST has 32 bytes in stream 0 and 24 in
// stream 1, 56 in all. The element list must end with the 0xFF entry, as the device is given no
// count.
struct FormatInfo {
    const char* name;
    int size;
    VertexElement elements[8];
};
constexpr uint8_t P = DECLUSAGE_POSITION, N = DECLUSAGE_NORMAL, T = DECLUSAGE_TEXCOORD, C = DECLUSAGE_COLOR;
#define Q3D_END \
    { 0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0 }
const FormatInfo kVertexFormats[10] = {
    {"kPosNormTex1",
     32,
     {{0, 0, DECLTYPE_FLOAT3, 0, P, 0},
      {0, 12, DECLTYPE_FLOAT3, 0, N, 0},
      {0, 24, DECLTYPE_FLOAT2, 0, T, 0},
      Q3D_END}},
    {"kPosNormTex1Scalar",
     36,
     {{0, 0, DECLTYPE_FLOAT3, 0, P, 0},
      {0, 12, DECLTYPE_FLOAT3, 0, N, 0},
      {0, 24, DECLTYPE_FLOAT2, 0, T, 0},
      {1, 0, DECLTYPE_FLOAT1, 0, T, 1},
      Q3D_END}},
    {"kPosColorTex1",
     24,
     {{0, 0, DECLTYPE_FLOAT3, 0, P, 0},
      {0, 12, DECLTYPE_D3DCOLOR, 0, C, 0},
      {0, 16, DECLTYPE_FLOAT2, 0, T, 0},
      Q3D_END}},
    {"kPosColor2Tex1",
     28,
     {{0, 0, DECLTYPE_FLOAT3, 0, P, 0},
      {0, 12, DECLTYPE_D3DCOLOR, 0, C, 0},
      {0, 16, DECLTYPE_D3DCOLOR, 0, C, 1},
      {0, 20, DECLTYPE_FLOAT2, 0, T, 0},
      Q3D_END}},
    {"kPosNormTex1ST",
     56,
     {{0, 0, DECLTYPE_FLOAT3, 0, P, 0},
      {0, 12, DECLTYPE_FLOAT3, 0, N, 0},
      {0, 24, DECLTYPE_FLOAT2, 0, T, 0},
      {1, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_TANGENT, 0},
      {1, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_BINORMAL, 0},
      Q3D_END}},
    {"kPosTex1", 20, {{0, 0, DECLTYPE_FLOAT3, 0, P, 0}, {0, 12, DECLTYPE_FLOAT2, 0, T, 0}, Q3D_END}},
    {"kPosRHWColor", 20, {{0, 0, DECLTYPE_FLOAT4, 0, P, 0}, {0, 16, DECLTYPE_D3DCOLOR, 0, C, 0}, Q3D_END}},
    {"kPosRHWColorTex1",
     28,
     {{0, 0, DECLTYPE_FLOAT4, 0, P, 0},
      {0, 16, DECLTYPE_D3DCOLOR, 0, C, 0},
      {0, 20, DECLTYPE_FLOAT2, 0, T, 0},
      Q3D_END}},
    {"kPosRHWColor2Tex1",
     32,
     {{0, 0, DECLTYPE_FLOAT4, 0, P, 0},
      {0, 16, DECLTYPE_D3DCOLOR, 0, C, 0},
      {0, 20, DECLTYPE_D3DCOLOR, 0, C, 1},
      {0, 24, DECLTYPE_FLOAT2, 0, T, 0},
      Q3D_END}},
    {"kPosUVW", 24, {{0, 0, DECLTYPE_FLOAT3, 0, P, 0}, {0, 12, DECLTYPE_FLOAT3, 0, T, 0}, Q3D_END}},
};
#undef Q3D_END

struct CacheEntry {
    VertexDeclaration* declaration = nullptr;
    int size = 0;
};
std::mutex s_cacheLock;
CacheEntry s_cache[10];
bool s_clearedOnce = false;

}  // namespace

int Quarn3D_FormatFromD3D(Format format) {
    for (const FormatPair& f : kFormats)
        if (f.d3d == format) return f.fromD3D ? f.code : kQ3DFmt_None;
    return kQ3DFmt_None;
}

Format Quarn3D_FormatToD3D(int code) {
    for (const FormatPair& f : kFormats)
        if (f.code == code) return f.toD3D ? f.d3d : FMT_UNKNOWN;
    return FMT_UNKNOWN;
}

int Quarn3D_BytesPerPixel(int code) { return code >= 0 && code <= 14 ? kBytesPerPixel[code] : 0; }

// An unknown source layout returns the value unchanged, an unknown destination returns 0; both log
// an error.
uint32_t Quarn3D_TranslatePixel(uint32_t value, int from, int to) {
    Unpacked p;
    if (!Unpack(value, from, p)) {
        Quarn3D_LogError("Unimplemented pixel format translation");
        return value;
    }
    // HasAlpha(from) is needed because layouts without alpha unpack to a = 0 and would all turn
    // black. From code 8 to 2, 0x80FF0000 has alpha 128 and gives 0, while 0xFFFF0000 gives
    // 0xF800.
    if (p.a <= 128 && HasAlpha(from) && !HasAlpha(to)) {
        p.a = 0;
        p.r = static_cast<uint32_t>(kKeyColor[0] * 255.0f);
        p.g = static_cast<uint32_t>(kKeyColor[1] * 255.0f);
        p.b = static_cast<uint32_t>(kKeyColor[2] * 255.0f);
    }
    bool ok = false;
    const uint32_t packed = Pack(p, to, ok);
    if (!ok) Quarn3D_LogError("Unimplemented pixel format destination translation");
    return packed;
}

// The cache keeps the reference and the caller gets a plain pointer, valid until the release call.
// The lock spans the creation, so two threads cannot make the same declaration twice. After a
// failure nothing is stored and the next call tries again.
VertexDeclaration* Quarn3D_GetVertexDeclaration(int code) {
    if (code < 0 || code >= 10) return nullptr;
    std::lock_guard<std::mutex> lock(s_cacheLock);
    CacheEntry& e = s_cache[code];
    if (!e.declaration) {
        Device* device = GetD3DDevice();
        if (!device) return nullptr;
        VertexDeclaration* decl = nullptr;
        const Result r = device->CreateVertexDeclaration(kVertexFormats[code].elements, &decl);
        if (Failed(r)) {
            Quarn3D_ReportD3DFailure("pD3DDevice->CreateVertexDeclaration", r, __FILE__, __LINE__);
            return nullptr;
        }
        e.declaration = decl;
        e.size = kVertexFormats[code].size;
    }
    return e.declaration;
}

int Quarn3D_GetVertexSize(int code) {
    if (code < 0 || code >= 10) return 0;
    Quarn3D_GetVertexDeclaration(code);
    // Read from the constant table, so the size is right even if the declaration could not be
    // made.
    return kVertexFormats[code].size;
}

void Quarn3D_ReleaseVertexDeclarations() {
    std::lock_guard<std::mutex> lock(s_cacheLock);
    for (CacheEntry& e : s_cache) {
        if (e.declaration) e.declaration->Release();
        // Emptied entries make the next request create a declaration on the device current by
        // then.
        e = CacheEntry();
    }
    s_clearedOnce = true;
}

// Ignores case; the row index is the code, so the table order decides the result.
int Quarn3D_VertexFormatFromName(const char* name) {
    if (!name) return kVertexFormatNone;
    for (int i = 0; i < 10; ++i)
        if (strcasecmp(name, kVertexFormats[i].name) == 0) return i;
    return kVertexFormatNone;
}

bool Quarn3D_VertexFormatHasTangents(int code) { return code == kPosNormTex1ST; }

const char* Quarn3D_VertexFormatName(int code) {
    return code >= 0 && code < 10 ? kVertexFormats[code].name : "";
}
