// The engine's tables and small rules: gamma, format choice, pixel
// translation, vertex formats, result texts, float control, texture sizes,
// frame time and controllers.
#include <cmath>
#include <limits>
#include <thread>

#include "RenderFixture.h"
#include "core/LConfigValue.h"
#include "platform/PlatFloat.h"
#include "scene/Quarn3D_Light.h"

using namespace plat::gfx;

// A setting outside 0 to 1 is treated as 0.5. NaN is among the cases because it fails every
// comparison, so a test for "below 0 or above 1" would let it through.
TEST(Gamma, ExponentAndOutOfRangeValues) {
    EXPECT_NEAR(Quarn3D_GammaExponent(0.75f), 0.65f, 1e-6f);
    const float half = Quarn3D_GammaExponent(0.5f);
    for (float g : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(Quarn3D_GammaExponent(g), half) << g;
    EXPECT_EQ(Quarn3D_GammaRampValue(0.75f, 0), 0);
    EXPECT_EQ(Quarn3D_GammaRampValue(0.75f, 255), 65535);
    // The expected value is cut to an integer, not rounded. Entry 128 is about 0.50 of the range;
    // raised to the power 0.65 that is about 0.64, or roughly 41870.
    EXPECT_EQ(Quarn3D_GammaRampValue(0.75f, 128),
              static_cast<uint16_t>(std::pow(128.0f / 255.0f, 0.65f) * 65535.0f));
}

// The bias can push an entry past either end of the 16-bit range, so the value has to be clamped
// before it is converted.
TEST(Gamma, BrightnessBiasIsClampedAtBothEnds) {
    const float saved = g_fBrightnessBias;
    g_fBrightnessBias = -0.5f;
    EXPECT_EQ(Quarn3D_GammaRampValue(0.75f, 10), 0);  // would wrap to a bright value
    EXPECT_GT(Quarn3D_GammaRampValue(0.75f, 255), 0);
    g_fBrightnessBias = 0.5f;
    EXPECT_EQ(Quarn3D_GammaRampValue(0.75f, 200), 65535);
    // The bias is a global that every ramp value uses, so it is put back for the tests that
    // follow.
    g_fBrightnessBias = saved;
}

// Each case goes through Quarn3D_TranslatePixel from one format code to another. Narrow channels
// are widened by a shift alone, without filling the low bits: a full 4-bit channel F becomes F0
// and a full 5-bit red becomes F8, not FF. Going from R5G6B5 to a 5-5-5 layout moves full red from
// 0xF800 to 0x7C00.
TEST(PixelFormats, TranslationTable) {
    struct Case {
        uint32_t value;
        int from, to;
        uint32_t want;
    };
    const Case cases[] = {
        {0x80FF0000u, 8, 2, 0x0000u},            // alpha 128 is transparent: key colour black
        {0x81FF0000u, 8, 2, 0xF800u},            // alpha 129 keeps red
        {0x00123456u, 5, 8, 0x00123456u},        // X8R8G8B8 to A8R8G8B8 has alpha 0
        {0x8000u | 0x7C00u, 7, 8, 0xFFF80000u},  // A1R5G5B5 keeps alpha 255
        {0xF800u, 2, 3, 0x7C00u},
        {0xFFFF, 6, 8, 0xF0F0F0F0u},
        {0xFF00FF00u, 8, 5, 0x0000FF00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quarn3D_TranslatePixel(c.value, c.from, c.to), c.want) << std::hex << c.value;
}

// The two failures differ. An unknown source format hands the pixel back unchanged, while an
// unknown destination gives 0. An engine is needed because errors are reported through its hook;
// no device is involved.
TEST_F(EngineFixture, UnimplementedPixelTranslationIsReported) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    m_engine->m_errorHook = &HookRecorder::Error;
    EXPECT_EQ(Quarn3D_TranslatePixel(0x1234u, 9, 8), 0x1234u);
    EXPECT_EQ(Quarn3D_TranslatePixel(0x1234u, 8, 12), 0u);
    ASSERT_EQ(HookRecorder::Errors().size(), 2u);
    EXPECT_EQ(HookRecorder::Errors()[0], "Unimplemented pixel format translation");
    EXPECT_EQ(HookRecorder::Errors()[1], "Unimplemented pixel format destination translation");
}

// The two conversions aren't inverses of each other. Code 255 means no format, while 0 is a code
// of its own, so callers have to test for 255.
TEST(PixelFormats, CodesAndSizes) {
    EXPECT_EQ(Quarn3D_FormatFromD3D(FMT_A8R8G8B8), 8);
    EXPECT_EQ(Quarn3D_FormatFromD3D(FMT_P8), 0);  // recognised, never made
    EXPECT_EQ(Quarn3D_FormatToD3D(0), FMT_UNKNOWN);
    EXPECT_EQ(Quarn3D_FormatFromD3D(FMT_DXT2), 255);  // made, read back as none
    EXPECT_EQ(Quarn3D_FormatToD3D(11), FMT_DXT2);
    EXPECT_EQ(Quarn3D_FormatToD3D(15), FMT_UNKNOWN);
    EXPECT_EQ(Quarn3D_FormatFromD3D(FMT_D24S8), 17);
    EXPECT_EQ(Quarn3D_BytesPerPixel(4), 3);
    EXPECT_EQ(Quarn3D_BytesPerPixel(9), 0);
    EXPECT_EQ(Quarn3D_BytesPerPixel(14), 1);
}

// Names are compared without regard to case. An unknown or null name gives 10, one past the last
// format, so the result must be checked before it is used as an index. Format 4 is the only one
// with tangents and the largest at 56 bytes.
TEST(VertexFormats, NamesSizesAndTangents) {
    EXPECT_EQ(Quarn3D_VertexFormatFromName("KPOSTEX1"), 5);
    EXPECT_EQ(Quarn3D_VertexFormatFromName("kPosNormTex1ST"), 4);
    EXPECT_EQ(Quarn3D_VertexFormatFromName("kPosTex2"), 10);
    EXPECT_EQ(Quarn3D_VertexFormatFromName(nullptr), 10);
    const int sizes[10] = {32, 36, 24, 28, 56, 20, 20, 28, 32, 24};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Quarn3D_GetVertexSize(i), sizes[i]) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Quarn3D_VertexFormatHasTangents(i), i == 4);
}

// A declaration is created the first time its format is asked for, and the same pointer is
// returned until the device is lost. Callers should ask each time instead of keeping the pointer
// across a loss.
TEST_F(EngineFixture, VertexDeclarationsAreMadeOnUseAndReleasedWithTheDevice) {
    Open();
    VertexDeclaration* decl = Quarn3D_GetVertexDeclaration(kPosNormTex1ST);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(Quarn3D_GetVertexDeclaration(kPosNormTex1ST), decl);
    ASSERT_EQ(decl->ElementCount(), 5);
    // The tangent comes from stream 1, so a draw in this format needs a second vertex stream
    // bound.
    EXPECT_EQ(decl->Elements()[3].stream, 1);
    EXPECT_EQ(decl->Elements()[3].usage, DECLUSAGE_TANGENT);
    // A lost device lets go of them; the next use makes them again.
    SimulateDeviceLost(true);
    RecoveryStep();
    ASSERT_FALSE(IsDeviceLost());
    VertexDeclaration* again = Quarn3D_GetVertexDeclaration(kPosNormTex1ST);
    // The new pointer isn't compared with the old one: a fresh declaration could be given the same
    // address.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ElementCount(), 5);
}

TEST(ResultTexts, KnownAndUnknown) {
    EXPECT_STREQ(Quarn3D_D3DResultText(S_OK), "No error occurred.");
    EXPECT_STREQ(
        Quarn3D_D3DResultText(D3DERR_DEVICELOST),
        "The device is lost and cannot be restored at the current time, so rendering is not possible.");
    EXPECT_STREQ(Quarn3D_D3DResultText(D3DERR_INVALIDCALL),
                 "The method call is invalid. For example, a method's parameter may have an invalid value.");
    EXPECT_STREQ(Quarn3D_D3DResultText(E_OUTOFMEMORY),
                 "Direct3D could not allocate sufficient memory to complete the call.");
    // An unknown code still gets a text, so the result can be printed without a check.
    EXPECT_STREQ(Quarn3D_D3DResultText(0x12345), "Unrecognized error value.");
}

// The report turns the result code into its text and passes one line to the warning hook. File and
// line aren't part of that text; they are kept aside for Quarn3D_GetLogFile and
// Quarn3D_GetLogLine.
TEST_F(EngineFixture, FailureReportGoesToTheWarningHookWithItsLocation) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    m_engine->m_warningHook = &HookRecorder::Warning;
    Quarn3D_ReportD3DFailure("GetD3DDevice()->Clear", D3DERR_NOTFOUND, "Quarn3D_Device.cpp", 42);
    ASSERT_EQ(HookRecorder::Warnings().size(), 1u);
    EXPECT_EQ(HookRecorder::Warnings()[0],
              "method: GetD3DDevice()->Clear : The requested item was not found.");
    EXPECT_STREQ(Quarn3D_GetLogFile(), "Quarn3D_Device.cpp");
    EXPECT_EQ(Quarn3D_GetLogLine(), 42);
    // Long texts are cut to 255 characters.
    const std::string longText(400, 'x');
    Quarn3D_LogWarning("%s", longText.c_str());
    EXPECT_EQ(HookRecorder::Warnings()[1].size(), 255u);
}

// The hook is optional. While none is set, the origin stands in for it, so callers always get a
// usable position.
TEST_F(EngineFixture, ReferencePositionIsTheHooksOrTheOrigin) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    const Vector3 none = m_engine->GetReferencePosition();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    m_engine->m_referencePosition = [] { return Vector3(1.0f, -2.0f, 3.0f); };
    const Vector3 hooked = m_engine->GetReferencePosition();
    EXPECT_EQ(hooked.x, 1.0f);
    EXPECT_EQ(hooked.y, -2.0f);
    EXPECT_EQ(hooked.z, 3.0f);
}

TEST(EngineLog, NothingWithoutAnEngine) {
    // This needs every earlier test to have removed its engine; one left behind would stop the
    // test here.
    ASSERT_EQ(Quarn3D_GraphicsEngine::Get(), nullptr);
    // The recorder is shared by all tests and may still hold warnings from an earlier one.
    HookRecorder::Clear();
    Quarn3D_LogWarning("lost %d", 1);
    EXPECT_TRUE(HookRecorder::Warnings().empty());
}

// Bits 0x300 of the x87 control word select the precision and bits 0xC00 the rounding.
// Quarn3D_SetFPUMode replaces both fields and returns the previous word; Quarn3D_SetFPURounding
// replaces the rounding alone. The test ends with precision 0x300 and rounding to nearest.
TEST(FloatControl, ModeKeepsTheOtherBitsAndPinsSse) {
    // The default word: exceptions masked (0x3F), infinity bit clear.
    const uint32_t start = Quarn3D_SetFPUMode(0x000);  // 24-bit precision
    EXPECT_EQ(start & 0xF00u, 0x300u);
    EXPECT_EQ(Quarn3D_GetFPUMode(), 0x000u);
    const uint32_t old = Quarn3D_SetFPUMode(0x1300u | 0x3Fu);  // only 0xF00 is taken
    // The first call had set both fields to 0, so the word returned here is the starting word with
    // those bits cleared.
    EXPECT_EQ(old, start & ~0xF00u);
    EXPECT_EQ(Quarn3D_GetFPUControlWord(), (start & ~0xF00u) | 0x300u);
    // 0x1000 is the infinity bit and 0x3F the exception masks. Both were in the argument above and
    // must not have been taken over.
    EXPECT_EQ(Quarn3D_GetFPUControlWord() & 0x103Fu, start & 0x103Fu);
    // Truncation changes rounding only.
    Quarn3D_SetFPURounding(0xC00u);
    // Rounding 0xC00 joins the precision 0x300 that was already there, which makes 0xF00.
    EXPECT_EQ(Quarn3D_GetFPUMode(), 0xF00u);
    Quarn3D_SetFPURounding(0x000u);
    EXPECT_EQ(Quarn3D_GetFPUMode(), 0x300u);

    // Asking for 0x300 pins MXCSR; rounding changes leave it alone.
    const uint32_t mxcsr = plat::GetFloatControl();
    // MXCSR is moved off its normal rounding first, so the pinning has something to correct.
    plat::SetFloatControlRaw(mxcsr | 0x6000u);  // round toward zero
    Quarn3D_SetFPUMode(0x300u);
    EXPECT_TRUE(plat::IsFloatControlPinned());
    Quarn3D_SetFPURounding(0xC00u);
    EXPECT_TRUE(plat::IsFloatControlPinned());
    Quarn3D_SetFPURounding(0x000u);
    // The control word would otherwise affect the float arithmetic of later tests on this thread.
    plat::SetFloatControlRaw(mxcsr);
}

TEST(Projection, BuildersAndLeftHandedMatrices) {
    const Matrix44 p = Quarn3D_BuildProjectionMatrix(false, 4.0f, 2.0f, 1.0f, 5.0f);
    EXPECT_FLOAT_EQ(p.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(p.m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(p.m[2][2], 0.25f);
    EXPECT_FLOAT_EQ(p.m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(p.m[3][1], 0.5f);
    EXPECT_FLOAT_EQ(p.m[3][3], 1.0f);
    // The orthographic variant scales by 2 / width and 2 / height, which maps to -1..1 without an
    // offset. The depth offset is -near / (far - near) = -1 / 4.
    const Matrix44 o = Quarn3D_BuildProjectionMatrix(true, 4.0f, 2.0f, 1.0f, 5.0f);
    EXPECT_FLOAT_EQ(o.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(o.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(o.m[3][2], -0.25f);
    // A point on the near plane lands at depth 0, on the far plane at w.
    const Matrix44 f = Quarn3D_MatrixPerspectiveFovLH(1.0f, 1.5f, 2.0f, 100.0f);
    EXPECT_NEAR(2.0f * f.m[2][2] + f.m[3][2], 0.0f, 1e-5f);
    // The third component equals w = z x m[2][3] at the far plane, so the depth after the divide
    // is 1.
    EXPECT_NEAR(100.0f * f.m[2][2] + f.m[3][2], 100.0f * f.m[2][3], 1e-3f);
    // The aspect ratio only narrows x: the x scale is the y scale divided by 1.5.
    EXPECT_FLOAT_EQ(f.m[0][0] * 1.5f, f.m[1][1]);
    const Matrix44 l = Quarn3D_MatrixOrthoLH(8.0f, 4.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(l.m[0][0], 0.25f);
    // The depth range 1 to 3 is mapped to 0..1: scale 1 / (3 - 1) = 0.5 and offset -1 x 0.5 =
    // -0.5.
    EXPECT_FLOAT_EQ(l.m[2][2], 0.5f);
    EXPECT_FLOAT_EQ(l.m[3][2], -0.5f);
}

// The one look-at the shadows and the nebulas share: points seen along +z,
// and an up along the line of sight still leaves three unit axes.
TEST(Projection, LookAtSeesAlongZAndSurvivesAnUpAlongTheSight) {
    // In the second case the view runs along -x, so the right axis, up x forward, is +z and the
    // point (0, 0, 1) is seen at x = 1. The last two cases have an up parallel or opposite to the
    // sight. Their points lie on the line of sight, so the result doesn't depend on which
    // substitute up is chosen.
    const struct {
        Vector3 eye, at, up, point, seen;
    } cases[] = {
        {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {1, 2, 3}, {1, 2, 8}},
        {{5, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 5}},
        {{0, 10, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 10}},
        {{0, -3, 0}, {0, 0, 0}, {0, -2, 0}, {0, 1, 0}, {0, 0, 4}},
    };
    for (const auto& c : cases) {
        const Matrix44 v = Quarn3D_MatrixLookAtLH(c.eye, c.at, c.up);
        float out[4];
        Matrix44TransformPoint(out, c.point, v);
        EXPECT_NEAR(out[0], c.seen.x, 1e-5f);
        EXPECT_NEAR(out[1], c.seen.y, 1e-5f);
        EXPECT_NEAR(out[2], c.seen.z, 1e-5f);
        EXPECT_FLOAT_EQ(out[3], 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            // The view axes are the columns of the upper 3 x 3 part. With an up along the sight
            // the cross product is zero, and without a substitute the axes would collapse to zero
            // length or NaN.
            const Vector3 a(v.m[0][axis], v.m[1][axis], v.m[2][axis]);
            EXPECT_NEAR(a.Length(), 1.0, 1e-5) << axis;
        }
    }
}

// Formats are picked from candidates in order of preference. Detail 3 takes the 16-bit formats and
// detail 4 the larger ones. The return value tells whether the choice changed, which is why the
// last, repeated call gives false.
TEST_F(EngineFixture, TextureFormatChoiceByDetailAndMissingFormats) {
    Open();
    Quarn3D_Device* d = m_engine->m_device;
    m_settings.m_detail = 3;
    d->ChooseTextureFormats();
    EXPECT_EQ(d->m_opaqueFormat, 2);
    EXPECT_EQ(d->m_alphaFormat, 6);
    m_settings.m_detail = 4;
    EXPECT_TRUE(d->ChooseTextureFormats());
    EXPECT_EQ(d->m_opaqueFormat, 4);
    EXPECT_EQ(d->m_alphaFormat, 8);
    // An adapter without R5G6B5 and A4R4G4B4 takes the next candidates.
    m_settings.m_detail = 1;
    // With their first choices gone, the opaque format moves on from 2 to 3 and the alpha format
    // from 6 to 7.
    SetFormatDisabled(FMT_R5G6B5, true);
    SetFormatDisabled(FMT_A4R4G4B4, true);
    d->ChooseTextureFormats();
    EXPECT_EQ(d->m_opaqueFormat, 3);
    EXPECT_EQ(d->m_alphaFormat, 7);
    // Without any alpha format the error is logged and the device still runs.
    SetFormatDisabled(FMT_A1R5G5B5, true);
    SetFormatDisabled(FMT_A8R8G8B8, true);
    HookRecorder::Clear();
    EXPECT_TRUE(d->ChooseTextureFormats());
    // 255 means that no alpha format was found, so code that makes textures has to expect this
    // value.
    EXPECT_EQ(d->m_alphaFormat, 255);
    ASSERT_EQ(HookRecorder::Errors().size(), 1u);
    EXPECT_EQ(HookRecorder::Errors()[0],
              "Graphics card does not support alpha channels\nVisual quality will be affected.");
    EXPECT_FALSE(d->ChooseTextureFormats());
    // The disabled formats are state of the platform layer, not of this engine, so they would
    // still be missing in later tests.
    for (Format f : {FMT_R5G6B5, FMT_A4R4G4B4, FMT_A1R5G5B5, FMT_A8R8G8B8}) SetFormatDisabled(f, false);
    EXPECT_EQ(FramePresent(), S_OK);
}

// Flag 0x80 rounds each side up to a power of two, so 100 x 60 becomes 128 x 64. Flag 0x04 makes a
// surface of the exact size instead of a texture. A size of -1 becomes 1.
TEST_F(EngineFixture, DeviceTextureSizes) {
    Open();
    struct Case {
        int w, h;
        uint32_t flags;
        int wantW, wantH;
    };
    const Case cases[] = {
        {100, 60, 0x80, 128, 64},
        {-1, -1, 0, 1, 1},
        {1, 1, 0x80, 1, 1},
        {300, 5, 0x04, 300, 5},
    };
    for (const Case& c : cases) {
        Quarn3D_DeviceTexture t("t", 8, c.w, c.h, 1, c.flags);
        EXPECT_EQ(t.m_format, 8);
        // The flag decides which member is filled: m_surface with 0x04, m_texture otherwise.
        if (c.flags & 0x04) {
            ASSERT_NE(t.m_surface, nullptr);
            EXPECT_EQ(static_cast<int>(t.m_surface->Width()), c.wantW);
            EXPECT_EQ(static_cast<int>(t.m_surface->Height()), c.wantH);
        } else {
            ASSERT_NE(t.m_texture, nullptr);
            EXPECT_EQ(static_cast<int>(t.m_texture->Width()), c.wantW);
            EXPECT_EQ(static_cast<int>(t.m_texture->Height()), c.wantH);
        }
    }
    // A texture the device can't take is not made, and the failure is reported.
    HookRecorder::Clear();
    for (uint32_t flags : {0u, 0x80u}) {
        Quarn3D_DeviceTexture huge("huge", 8, 70000, 70000, 1, flags);
        EXPECT_EQ(huge.m_texture, nullptr);
        // A failed creation resets the format to 255, so the object no longer claims the format it
        // was asked for.
        EXPECT_EQ(huge.m_format, 255);
    }
    Quarn3D_DeviceTexture none("none", 255, 4, 4, 1, 0);
    EXPECT_EQ(none.m_texture, nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("pD3DDevice->CreateTexture"));
}

// A second lock is refused while the first is held, but it leaves the first intact: the Unlock
// after it still ends the first lock, and the texel written before it is there at the next lock.
TEST_F(EngineFixture, DeviceTextureLockWritesTheLevel) {
    Open();
    Quarn3D_DeviceTexture t("t", 2, 8, 4, 2, 0);
    int pitch = 0;
    auto* bits = static_cast<uint16_t*>(t.Lock(&pitch, nullptr, 1));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(pitch, 8);  // level 1 is 4 x 2 of two bytes
    bits[0] = 0xF800;
    EXPECT_EQ(t.Lock(&pitch, nullptr, 0), nullptr);  // one level at a time
    t.Unlock();
    // The pitch pointer may be null when the caller doesn't need it.
    bits = static_cast<uint16_t*>(t.Lock(nullptr, nullptr, 1));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 0xF800);
    t.Unlock();
}

// The settings carry two separate flags. m_gammaChanged only rewrites the gamma ramp, while
// m_dirty re-applies the device settings. Update clears the flag it has handled, and the size the
// device really got is written back.
TEST_F(EngineFixture, DeviceSizeIsWrittenBackAndGammaAloneKeepsTheDevice) {
    Open(200, 100, 0);
    EXPECT_EQ(m_settings.m_width, 200);
    EXPECT_EQ(m_settings.m_height, 100);
    EXPECT_EQ(m_settings.m_dirty, 0);
    EXPECT_EQ(m_engine->m_device->m_deviceWidth, 200);
    // Kept for comparison: the gamma change must leave the same device in place.
    Device* before = Dev();
    m_settings.m_gamma = 0.3f;
    m_settings.m_gammaChanged = 1;
    m_engine->Update();
    EXPECT_EQ(Dev(), before);
    EXPECT_EQ(m_settings.m_gammaChanged, 0);
    GammaRamp ramp;
    before->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.green[100], Quarn3D_GammaRampValue(0.3f, 100));
    // A size change re-applies the settings on the same device (a reset).
    m_settings.m_width = 120;
    m_settings.m_dirty = 1;
    m_engine->Update();
    EXPECT_EQ(m_settings.m_dirty, 0);
    EXPECT_EQ(static_cast<int>(Dev()->GetPresentParameters().backBufferWidth), 120);
}

// SetActive is never called here. Update then skips the creation and leaves m_dirty set, so the
// settings aren't lost and the first active Update can still apply them.
TEST_F(EngineFixture, InactiveWindowCreatesNothingAndKeepsTheSettingsDirty) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
    m_settings.m_dirty = 1;
    m_engine->Update();
    EXPECT_EQ(m_engine->m_device, nullptr);
    EXPECT_EQ(m_settings.m_dirty, 1);
    EXPECT_EQ(m_engine->GetWindowHandle(), nullptr);
}

// The frame time is the current time minus the previous one, and the previous time stands still
// while the engine is inactive. Whether it advances depends on the active flag seen by the tick
// before, so the first inactive tick still moves it.
TEST_F(EngineFixture, FrameTimeAndInactiveTicks) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    m_engine->SetActive(true);
    m_engine->Tick(10.0f);
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f);  // no previous time yet
    m_engine->Tick(10.5f);
    EXPECT_FLOAT_EQ(m_engine->GetFrameTime(), 0.5f);
    m_engine->SetActive(false);
    m_engine->Tick(11.0f);  // previous advances one last time: the flag is the previous tick's
    m_engine->Tick(12.0f);
    m_engine->Tick(13.0f);
    m_engine->SetActive(true);
    m_engine->Tick(14.0f);
    // The previous time stopped at 10.5, and 14 - 10.5 = 3.5. Code that consumes the frame time
    // must cope with such a long step.
    EXPECT_FLOAT_EQ(m_engine->GetFrameTime(), 3.5f);  // the inactive stretch in one step
    m_engine->Tick(13.0f);
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f);  // never negative
    m_engine->ResetFrameStatistics();
    // -1 marks that there is no previous time, so the next tick starts afresh with a frame time of
    // 0.
    EXPECT_EQ(m_engine->GetTime(), -1.0f);
    EXPECT_EQ(m_engine->m_totalFrames, 0);
}

namespace {

// It only counts the calls and deletes nothing, because the engine deletes the controller itself.
struct Owner : Quarn3D_ControllerOwner {
    int removed = 0;
    void RemoveController(Quarn3D_Controller*) override { ++removed; }
};

// The update methods answer false once their limit is reached, which asks the engine to end the
// controller. With a frame limit of 2 the first frame gives true and the second false.
struct CountingController : Quarn3D_Controller {
    int frames = 0, cycles = 0, frameLimit, cycleLimit;
    float lastStep = 0.0f;
    // The count lives outside the object, so it can still be read after the controller has been
    // deleted.
    int* deleted;
    CountingController(int frameLimit_, int cycleLimit_, int* deleted_)
        : frameLimit(frameLimit_), cycleLimit(cycleLimit_), deleted(deleted_) {}
    ~CountingController() override { ++*deleted; }
    bool UpdateFrame(float step) override {
        lastStep = step;
        return ++frames < frameLimit;
    }
    bool UpdateCycle(float) override { return ++cycles < cycleLimit; }
};

}  // namespace

// There are two ways to end: UpdateFrame from Tick, and UpdateCycle from UpdateControllers. Either
// answering false makes the engine tell the owner, drop the controller from its list and delete
// it. Controllers must therefore come from new, and their pointers are dead afterwards.
TEST_F(EngineFixture, ControllersThatAnswerFalseAreDetachedAndDeleted) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    m_engine->SetActive(true);
    Owner owner;
    int deleted = 0;
    auto* shortLived = new CountingController(2, 100, &deleted);
    auto* longLived = new CountingController(100, 1, &deleted);
    shortLived->m_owner = &owner;
    longLived->m_owner = &owner;
    m_engine->AddController(shortLived);
    m_engine->AddController(longLived);
    m_engine->Tick(1.0f);  // no previous time: no frame pass
    EXPECT_EQ(shortLived->frames, 0);
    m_engine->Tick(1.25f);
    EXPECT_FLOAT_EQ(longLived->lastStep, 0.25f);
    m_engine->Tick(1.5f);  // the short one answers false now
    // From here on shortLived points to a deleted object, so only the owner's count and the
    // deletion counter are looked at.
    EXPECT_EQ(owner.removed, 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(m_engine->GetControllerCount(), 1);
    // The cycle limit is 1, so the very first cycle answers false, although its frame limit of 100
    // is far off.
    m_engine->UpdateControllers(0.1f);  // the long one ends its cycles
    EXPECT_EQ(owner.removed, 2);
    EXPECT_EQ(m_engine->GetControllerCount(), 0);
}

// Handles are numbered from 1, with separate counters for vertex and index buffers, so a number
// alone doesn't identify a buffer.
TEST_F(EngineFixture, BufferHandlesAreNumberedLockableAndReleased) {
    Open();
    Quarn3D_BufferHandle* a = m_engine->CreateVertexBuffer(64);
    Quarn3D_BufferHandle* b = m_engine->CreateVertexBuffer(32);
    Quarn3D_BufferHandle* i = m_engine->CreateIndexBuffer(12);
    EXPECT_EQ(a->m_id, 1);
    EXPECT_EQ(b->m_id, 2);
    EXPECT_EQ(i->m_id, 1);  // its own counter
    void* p = a->Lock();
    ASSERT_NE(p, nullptr);
    a->Unlock();
    m_engine->ReleaseVertexBuffer(a);
    m_engine->ReleaseIndexBuffer(i);
    // A failed creation leaves a null buffer, and locking it fails.
    Quarn3D_BufferHandle* bad = m_engine->CreateVertexBuffer(0);
    EXPECT_EQ(bad->m_buffer, nullptr);
    EXPECT_EQ(bad->Lock(), nullptr);
    // The handle exists even though its buffer doesn't, and it is released like any other.
    m_engine->ReleaseVertexBuffer(bad);
    m_engine->ReleaseVertexBuffer(b);
}

// A thread can't take the device by claiming it alone; there has to be a request for a hand-over
// first. Without one, the claim leaves the ownership where it was.
TEST_F(EngineFixture, DeviceOwnershipHandOver) {
    Quarn3D_SetDeviceOwnerThread();
    EXPECT_TRUE(Quarn3D_IsDeviceOwnerThread());
    // Starts as true, so the check fails if the other thread never writes its answer. It is read
    // only after the join.
    bool otherOwns = true;
    std::thread other([&] {
        Quarn3D_ClaimDeviceOwnership();  // no request: nothing changes
        otherOwns = Quarn3D_IsDeviceOwnerThread();
    });
    other.join();
    EXPECT_FALSE(otherOwns);
    EXPECT_TRUE(Quarn3D_IsDeviceOwnerThread());
}

// The switch to windowed mode only edits the settings and marks them dirty; Update then does the
// device work. Off the owner thread even the settings must stay untouched.
TEST_F(EngineFixture, FlipToWindowedDoesNothingOffTheOwnerThread) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    Quarn3D_SetDeviceOwnerThread();
    m_settings.m_fullscreen = 1;
    m_settings.m_dirty = 0;
    static FlipToWindowedOnError flip;  // callbacks stay registered for good
    std::thread other([&] { flip.BeforeMessageBox(); });
    other.join();
    EXPECT_EQ(m_settings.m_fullscreen, 1);
    EXPECT_EQ(m_settings.m_dirty, 0);
    // On the owner thread the settings go windowed (no device: the window is
    // not active, so the device is made at the next active Update).
    flip.BeforeMessageBox();
    EXPECT_EQ(m_settings.m_fullscreen, 0);
    EXPECT_EQ(m_settings.m_dirty, 1);
}

namespace {
// Kept at namespace scope so that the exit callback can count without capturing anything.
int s_deviceLossExits = 0;
}

// The same failure has two outcomes. Before any device has existed, Update just leaves the device
// null. Once the program has had one, the exit callback is called.
TEST_F(EngineFixture, NoDeviceEvenWindowedFailsAtStartUpAndExitsLater) {
    s_deviceLossExits = 0;
    Quarn3D_GraphicsEngine::SetDeviceLossExit([] { ++s_deviceLossExits; });
    m_settings.m_width = 64;
    m_settings.m_height = 48;
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    m_engine->m_errorHook = &HookRecorder::Error;
    ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
    m_engine->SetActive(true);
    // At start-up: no device and no exit; the caller shows its box.
    SetCreationRefused(true);
    m_settings.m_multisample = 4;
    m_engine->Update();
    EXPECT_EQ(GetD3DDevice(), nullptr);
    EXPECT_EQ(s_deviceLossExits, 0);
    EXPECT_EQ(m_settings.m_multisample, 0);  // the retry went without multisampling
    SetCreationRefused(false);
    // Nothing marks the settings dirty again: the failed attempt left them pending, so a plain
    // Update makes the device.
    m_engine->Update();
    ASSERT_NE(GetD3DDevice(), nullptr);
    // Later in the run the same failure ends the program.
    SetCreationRefused(true);
    m_settings.m_dirty = 1;
    m_engine->Update();
    EXPECT_EQ(s_deviceLossExits, 1);
    SetCreationRefused(false);
    // The callback belongs to the class and outlives this engine, so it is removed for later
    // tests.
    Quarn3D_GraphicsEngine::SetDeviceLossExit(nullptr);
}

namespace {
// A point light that never reaches the view.
class OutOfViewLight : public Quarn3D_Point_Light {
public:
    using Quarn3D_Point_Light::Quarn3D_Point_Light;
    bool IsVisible(const Matrix34&) override { return false; }
};
}  // namespace

// Ambient lights are summed into m_ambient and never enter the light list; other lights enter it
// only if they are visible. ClearLights resets both the list and the sum.
TEST_F(EngineFixture, AmbientLightsOnlyAddColourAndClearLightsResetsToBlack) {
    m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
    auto* db = new Quarn3D_Database("lights", 1.0f);
    auto* ambient = new Quarn3D_AmbientLight(db, nullptr, "ambient");
    auto* hidden = new OutOfViewLight(db, nullptr, "hidden");
    auto* point = new Quarn3D_Point_Light(db, nullptr, "point");
    Matrix34 world;
    world.m[3][0] = 5.0f;
    m_engine->AddLight(ambient, Quarn3D_Color(0.25f, 0.5f, 1.0f), world);
    m_engine->AddLight(ambient, Quarn3D_Color(0.25f, 0.0f, 0.0f), world);
    EXPECT_EQ(m_engine->GetLightCount(), 0);
    // Red is summed over both calls: 0.25 + 0.25 = 0.5.
    EXPECT_FLOAT_EQ(m_engine->m_ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(m_engine->m_ambient[2], 1.0f);
    m_engine->AddLight(hidden, Quarn3D_Color(1, 1, 1), world);  // out of view
    // The same light is added again and again and gets an entry each time, since duplicates aren't
    // filtered.
    for (int i = 0; i < 150; ++i) m_engine->AddLight(point, Quarn3D_Color(1, 0, 0), world);
    ASSERT_EQ(m_engine->GetLightCount(), 150);
    EXPECT_EQ(m_engine->GetLight(149)->m_light, point);
    EXPECT_EQ(m_engine->GetLight(149)->m_tested, 1);
    EXPECT_FLOAT_EQ(m_engine->GetLight(149)->m_transform.m[3][0], 5.0f);
    m_engine->ClearLights();
    EXPECT_EQ(m_engine->GetLightCount(), 0);
    EXPECT_EQ(m_engine->m_ambient[0], 0.0f);
    EXPECT_EQ(m_engine->m_ambient[1], 0.0f);
    EXPECT_EQ(m_engine->m_ambient[2], 0.0f);
    // Entries come back from the pool's free list.
    m_engine->AddLight(point, Quarn3D_Color(0, 1, 0), world);
    EXPECT_EQ(m_engine->GetLightCount(), 1);
    // Clearing the pool also empties the list, because the entries in the list come from that
    // pool.
    m_engine->ClearLightPool();
    EXPECT_EQ(m_engine->GetLightCount(), 0);
}
