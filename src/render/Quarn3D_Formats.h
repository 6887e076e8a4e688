// The engine's pixel-format and vertex-format codes, their device formats,
// pixel sizes, single-pixel translation, and the vertex declarations (made
// on first use, released when the device is lost).
#pragma once

#include <cstdint>

#include "platform/PlatGfx.h"

// Codes 10 and 15 name no format, and kQ3DFmt_None lies far outside the rest at 255, so a table
// indexed by code needs holes and a range check before the lookup.
enum Quarn3D_PixelFormat : int {
    kQ3DFmt_P8 = 0,
    kQ3DFmt_R3G3B2 = 1,
    kQ3DFmt_R5G6B5 = 2,
    kQ3DFmt_X1R5G5B5 = 3,
    kQ3DFmt_R8G8B8 = 4,
    kQ3DFmt_X8R8G8B8 = 5,
    kQ3DFmt_A4R4G4B4 = 6,
    kQ3DFmt_A1R5G5B5 = 7,
    kQ3DFmt_A8R8G8B8 = 8,
    kQ3DFmt_DXT1 = 9,
    kQ3DFmt_DXT2 = 11,
    kQ3DFmt_DXT3 = 12,
    kQ3DFmt_DXT4 = 13,
    kQ3DFmt_DXT5 = 14,
    kQ3DFmt_D16 = 16,
    kQ3DFmt_D24S8 = 17,
    kQ3DFmt_D24X8 = 18,
    kQ3DFmt_D32 = 19,
    kQ3DFmt_None = 255,
};

// Codes 0 to 9 run without gaps, so kVertexFormatNone, at 10, is also the number of real formats.
// A format added before it shifts that value, and tables indexed by code must keep this order.
enum Quarn3D_VertexFormat : int {
    kPosNormTex1 = 0,
    kPosNormTex1Scalar = 1,
    kPosColorTex1 = 2,
    kPosColor2Tex1 = 3,
    kPosNormTex1ST = 4,
    kPosTex1 = 5,
    kPosRHWColor = 6,
    kPosRHWColorTex1 = 7,
    kPosRHWColor2Tex1 = 8,
    kPosUVW = 9,
    kVertexFormatNone = 10,
};

int Quarn3D_FormatFromD3D(plat::gfx::Format format);
plat::gfx::Format Quarn3D_FormatToD3D(int code);
int Quarn3D_BytesPerPixel(int code);
uint32_t Quarn3D_TranslatePixel(uint32_t value, int from, int to);

plat::gfx::VertexDeclaration* Quarn3D_GetVertexDeclaration(int code);
int Quarn3D_GetVertexSize(int code);
void Quarn3D_ReleaseVertexDeclarations();
int Quarn3D_VertexFormatFromName(const char* name);
bool Quarn3D_VertexFormatHasTangents(int code);
const char* Quarn3D_VertexFormatName(int code);
