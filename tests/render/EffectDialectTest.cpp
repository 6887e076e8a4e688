// The effect dialect compiled on llvmpipe: parameters, samplers, techniques
// and passes, the checks on bad input, and draws through a pass.
#include <cstring>
#include <map>
#include <string>

#include "RenderFixture.h"
#include "platform/PlatEffect.h"

using namespace plat::gfx;

namespace {

// Compiles small effect texts on the platform layer and checks what can be read back, which errors
// come out and which pixels a pass leaves. MapIncludes serves include files from memory, and Make
// turns a text into an effect or a null pointer with its error text. Draws follow one order:
// select the technique, set parameters, then Begin, BeginPass, draw, EndPass and End. Three tests
// share the kScreen effect, whose techniques differ in their pixel function. The last test draws
// from buffers to check streams, indices and the refusal of draws that lack data.
class MapIncludes : public IncludeHandler {
public:
    std::map<std::string, std::string> files;
    // Hands out a pointer into the map's own string, so nothing is allocated and Close has nothing
    // to free. The entry must not change while an effect is being compiled. A name not in the map
    // fails, which is what gives the "can't open include" error.
    Result Open(const char* name, const void** data, uint32_t* bytes) override {
        auto it = files.find(name);
        if (it == files.end()) return E_INVALIDARG;
        *data = it->second.data();
        *bytes = static_cast<uint32_t>(it->second.size());
        return S_OK;
    }
    void Close(const void*) override {}
};

// The three techniques share VS and differ in their pixel function, so each shows one thing: Plain
// uses only the colour, Textured reads the sampler, and Broken names an undeclared identifier.
// Parameter Unused is read by no function on purpose. Renaming anything here means changing the
// lookups in the tests, which go by these names and semantics.
const char* kScreen = R"(
float4 Tint : Quarn3D_MaterialDiffuseColor <string UIName = "tint"; int Order = 3;> = {1, 1, 1, 1};
float4 Unused : Quarn3D_ShieldColor = {0, 0, 0, 0};
float4 Lights[8] : Quarn3D_LightPositionArray;
texture Diffuse : Quarn3D_DiffuseTexture;
int MinF : Quarn3D_MinFilter = 1;
sampler2D DiffuseSampler { Texture = <Diffuse>; MinFilter = MinF; MagFilter = Point; AddressU = Clamp; };
glsl {
varying vec4 v_Color;
varying vec2 v_UV;
vec4 VS() { v_Color = in_Color * Tint; v_UV = in_TexCoord0; return in_Position; }
vec4 PS() { return v_Color; }
vec4 PSTex() { return v_Color * texture(DiffuseSampler, v_UV); }
vec4 PSBroken() { return undeclared_thing; }
}
technique Plain <int Quality = 2; string Quarn3D_VertexFormat = "SCREEN";> {
    pass P0 <bool bBasePass = true;> { CullMode = None; ZEnable = false; VertexShader = VS; PixelShader = PS; }
}
technique Textured { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = PSTex; } }
technique Broken { pass P0 { VertexShader = VS; PixelShader = PSBroken; } }
)";

// Its layout has to match kDecl7: position at byte 0, colour at 16, uv at 20, 28 bytes in total.
// sizeof(V7) is the stride of the draws from user memory.
struct V7 {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

// The entry with stream 0xFF ends the list; the declaration is passed without a length, so the end
// must be marked.
const VertexElement kDecl7[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITION, 0},
                                {0, 16, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                {0, 20, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0}};

// Keeps the alpha byte, so cleared black reads as 0xFF000000 and not as 0.
uint32_t Pixel(Device* d, int x, int y) { return BackBufferPixel(d, x, y); }

}  // namespace

class EffectDialect : public EngineFixture {
protected:
    // Returns null when creation fails, with the reason in errors. An effect that is returned
    // belongs to the caller, who has to release it.
    Effect* Make(const char* text, std::string* errors, IncludeHandler* includes = nullptr) {
        Effect* fx = nullptr;
        // The null pair ends the list. _WIN32 is handed to the effect's own preprocessor, so its
        // #ifdef branches don't depend on the machine the test runs on.
        const Macro macros[] = {{"_WIN32", "Win32 version"}, {nullptr, nullptr}};
        CreateEffect(Dev(), text, static_cast<uint32_t>(std::strlen(text)), macros, includes, 0, &fx, errors);
        return fx;
    }
    // Draws a quad over the left half of the target through the technique.
    void DrawLeftHalf(Effect* fx, uint32_t color) {
        // x runs from -1 to 0 in clip space, which on a 16 pixel target is columns 0 to 7. u goes
        // from 0 to 1 over that half, so a texture is shown in full there.
        const V7 quad[4] = {{-1, -1, 0, 1, color, 0, 0},
                            {-1, 1, 0, 1, color, 0, 1},
                            {0, 1, 0, 1, color, 1, 1},
                            {0, -1, 0, 1, color, 1, 0}};
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(Dev()->CreateVertexDeclaration(kDecl7, &decl), S_OK);
        Dev()->SetVertexDeclaration(decl);
        // The device must hold its own reference from here on, because the declaration is still
        // needed by the draws below.
        decl->Release();
        uint32_t passes = 0;
        // Begin reports how many passes the technique has. Each draw has to lie between BeginPass
        // and EndPass, since that is when the pass's programs apply.
        ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
        for (uint32_t p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            EXPECT_EQ(Dev()->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V7)), S_OK);
            fx->EndPass();
        }
        fx->End();
    }
};

TEST_F(EffectDialect, ParametersTechniquesAndAnnotationsAreRead) {
    Open(16, 16);
    std::string errors;
    Effect* fx = Make(kScreen, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    // Looked up by semantic, the part after the colon, while desc.name gives back the variable's
    // own name, Tint.
    Handle tint = fx->GetParameterBySemantic(nullptr, "Quarn3D_MaterialDiffuseColor");
    ASSERT_NE(tint, nullptr);
    ParameterDesc desc;
    ASSERT_EQ(fx->GetParameterDesc(tint, &desc), S_OK);
    EXPECT_STREQ(desc.name, "Tint");
    EXPECT_EQ(desc.bytes, 16u);
    EXPECT_EQ(desc.annotations, 2u);
    const char* ui = nullptr;
    ASSERT_EQ(fx->GetString(fx->GetAnnotationByName(tint, "UIName"), &ui), S_OK);
    EXPECT_STREQ(ui, "tint");
    int order = 0;
    ASSERT_EQ(fx->GetInt(fx->GetAnnotationByName(tint, "Order"), &order), S_OK);
    EXPECT_EQ(order, 3);
    ParameterDesc lights;
    fx->GetParameterDesc(fx->GetParameterBySemantic(nullptr, "Quarn3D_LightPositionArray"), &lights);
    // The size covers the whole array: eight float4 elements of 16 bytes, 128 in all.
    EXPECT_EQ(lights.bytes, 8u * 16u);

    Handle plain = fx->GetTechniqueByName("Plain");
    Handle textured = fx->GetTechniqueByName("Textured");
    Handle broken = fx->GetTechniqueByName("Broken");
    ASSERT_TRUE(plain && textured && broken);
    // Validation is asked for each technique separately. Creation succeeded although PSBroken
    // can't compile, so a non-null effect says nothing about a single technique.
    EXPECT_EQ(fx->ValidateTechnique(plain), S_OK) << fx->GetTechniqueErrors(plain);
    EXPECT_EQ(fx->ValidateTechnique(textured), S_OK);
    EXPECT_NE(fx->ValidateTechnique(broken), S_OK) << "a GLSL error fails only its technique";
    EXPECT_NE(std::string(fx->GetTechniqueErrors(broken)).find("undeclared_thing"), std::string::npos);
    const char* format = nullptr;
    ASSERT_EQ(fx->GetString(fx->GetAnnotationByName(plain, "Quarn3D_VertexFormat"), &format), S_OK);
    EXPECT_STREQ(format, "SCREEN");
    int base = 0;
    ASSERT_EQ(fx->GetBool(fx->GetAnnotationByName(fx->GetPass(plain, 0), "bBasePass"), &base), S_OK);
    EXPECT_EQ(base, 1);

    // Active in a technique's programs: the texture and the sampler's
    // filter parameter count only where the sampler is read.
    Handle diffuse = fx->GetParameterBySemantic(nullptr, "Quarn3D_DiffuseTexture");
    Handle minf = fx->GetParameterBySemantic(nullptr, "Quarn3D_MinFilter");
    EXPECT_TRUE(fx->IsParameterUsed(tint, plain));
    EXPECT_FALSE(fx->IsParameterUsed(diffuse, plain));
    EXPECT_TRUE(fx->IsParameterUsed(diffuse, textured));
    EXPECT_TRUE(fx->IsParameterUsed(minf, textured));
    // Declared in the effect but read by no shader function, so it must not count as used just
    // because it exists.
    EXPECT_FALSE(fx->IsParameterUsed(fx->GetParameterBySemantic(nullptr, "Quarn3D_ShieldColor"), plain));
    // Sizes are checked.
    float big[8] = {};
    // Offers 32 bytes to the 16 byte Tint, which must be refused and not cut short.
    EXPECT_NE(fx->SetValue(tint, big, sizeof(big)), S_OK);
    fx->Release();
}

TEST_F(EffectDialect, SyntaxErrorsFailCreationWithFileAndLine) {
    Open(16, 16);
    MapIncludes inc;
    // a.fxh and b.fxh include each other and self.fxh includes itself, so both the indirect and
    // the direct cycle must end in an error and not in endless recursion.
    inc.files["a.fxh"] = "#include \"b.fxh\"\n";
    inc.files["b.fxh"] = "#include \"a.fxh\"\n";
    inc.files["self.fxh"] = "#include \"self.fxh\"\n";
    inc.files["ok.fxh"] = "float4 Shared : World;\n";
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"float4 A : World\nfloat4 B;\n", "effect(2): error: ';' expected"},
        {"float4 A[100000];", "bad array size"},
        {"frob A;", "unknown type frob"},
        {"technique T { pass P { Bogus = 1; VertexShader = V; PixelShader = P; } }",
         "unknown render state Bogus"},
        {"technique T { pass P { CullMode = Sideways; VertexShader = V; PixelShader = P; } }",
         "unknown value Sideways"},
        {"#include \"a.fxh\"\n", "#include cycle"},
        {"#include \"self.fxh\"\n", "#include cycle"},
        {"#include \"missing.fxh\"\n", "can't open include missing.fxh"},
        {"#ifdef _WIN32\nfloat4 A;\n", "#if without #endif"},
        {"glsl { vec4 f() { return vec4(1.0); }\n", "unclosed glsl block"},
        {"float4 gl_Thing;", "reserved name"},
        {"sampler2D S { Texture = <Nope>; };", "sampler texture is not a texture parameter"},
        {"technique T { }", "a technique needs a pass"},
    };
    for (const Case& c : cases) {
        std::string errors;
        Effect* fx = Make(c.text, &errors, &inc);
        EXPECT_EQ(fx, nullptr) << c.text;
        EXPECT_NE(errors.find(c.expect), std::string::npos) << c.text << " gave: " << errors;
        // EXPECT doesn't stop the loop, so an effect that was created against expectation still
        // has to be released.
        if (fx) fx->Release();
    }
    // Includes, defines and _WIN32 work when well formed.
    std::string errors;
    // The positive counterpart: Shared comes from the include, Win from the branch taken because
    // _WIN32 is defined, and Other must be missing since its #else branch is skipped.
    Effect* fx =
        Make("#include \"ok.fxh\"\n#ifdef _WIN32\nfloat4 Win : View;\n#else\nfloat4 Other : View;\n#endif\n",
             &errors, &inc);
    ASSERT_NE(fx, nullptr) << errors;
    EXPECT_NE(fx->GetParameterByName(nullptr, "Shared"), nullptr);
    EXPECT_NE(fx->GetParameterByName(nullptr, "Win"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "Other"), nullptr);
    fx->Release();
}

TEST_F(EffectDialect, PassesDrawWithUniformsTexturesAndStates) {
    Open(16, 16);
    std::string errors;
    Effect* fx = Make(kScreen, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    Device* d = Dev();
    d->BeginScene();
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // The technique is chosen before Begin; the pass count and the programs used in DrawLeftHalf
    // come from it.
    fx->SetTechnique(fx->GetTechniqueByName("Plain"));
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    fx->SetValue(fx->GetParameterByName(nullptr, "Tint"), tint, sizeof(tint));
    DrawLeftHalf(fx, 0xFFFF00FFu);  // magenta, green halved by the tint
    EXPECT_EQ(Pixel(d, 2, 8), 0xFFFF00FFu);
    EXPECT_EQ(Pixel(d, 12, 8), 0xFF000000u) << "only the left half is drawn";

    // A texture through the sampler, a 2 x 1 of red and blue, clamped.
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(2, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), S_OK);
    LockedRect lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Texel 0 is red and texel 1 blue. The texture has a single row, so the pitch is not needed.
    static_cast<uint32_t*>(lr.bits)[0] = 0xFFFF0000u;
    static_cast<uint32_t*>(lr.bits)[1] = 0xFF0000FFu;
    t->UnlockRect(0);
    fx->SetTexture(fx->GetParameterByName(nullptr, "Diffuse"), t);
    t->Release();  // the parameter holds its own reference
    // Parameters belong to the effect and not to a technique, so the earlier tint would still
    // multiply the output of PSTex. White leaves the texels as they are.
    fx->SetValue(fx->GetParameterByName(nullptr, "Tint"), std::array<float, 4>{1, 1, 1, 1}.data(), 16);
    fx->SetTechnique(fx->GetTechniqueByName("Textured"));
    DrawLeftHalf(fx, 0xFFFFFFFFu);
    // The quad is 8 pixels wide, so x = 1 gives u = 1.5 / 8 = 0.19, the red texel, and x = 6 gives
    // 6.5 / 8 = 0.81, the blue one.
    EXPECT_EQ(Pixel(d, 1, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(d, 6, 8), 0xFF0000FFu);
    // The sampler block's states reach the device during the pass. Clamp is written in the block
    // itself, while the filter value 1 comes from the default of parameter MinF.
    EXPECT_EQ(d->GetSamplerState(0, SAMP_ADDRESSU), uint32_t{TADDRESS_CLAMP});
    EXPECT_EQ(d->GetSamplerState(0, SAMP_MINFILTER), 1u) << "a state from a parameter";

    // A broken technique draws nothing.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    fx->SetTechnique(fx->GetTechniqueByName("Broken"));
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    // This triangle would cover the probed pixel if it were drawn, so the black result is no
    // accident of its position. The failure is reported by the draw itself.
    const V7 tri[3] = {{-1, -1, 0, 1, ~0u, 0, 0}, {-1, 1, 0, 1, ~0u, 0, 0}, {1, 1, 0, 1, ~0u, 0, 0}};
    EXPECT_NE(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(V7)), S_OK);
    fx->EndPass();
    fx->End();
    EXPECT_EQ(Pixel(d, 2, 8), 0xFF000000u);

    // Alpha test: the device's states decide, alpha 0x40 against 0x80.
    fx->SetTechnique(fx->GetTechniqueByName("Plain"));
    // Plain sets no alpha test states, so the ones set on the device stay in force during its
    // pass. With GREATER, alpha 0x40 = 64 fails against 128 and the pixel stays black; against
    // 0x20 = 32 it passes.
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    d->SetRenderState(RS_ALPHAREF, 0x80);
    DrawLeftHalf(fx, 0x40FFFFFFu);
    EXPECT_EQ(Pixel(d, 2, 8), 0xFF000000u);
    d->SetRenderState(RS_ALPHAREF, 0x20);
    DrawLeftHalf(fx, 0x40FFFFFFu);
    // Alpha is masked off because the draw, without blending, also writes its own alpha to the
    // target.
    EXPECT_EQ(Pixel(d, 2, 8) & 0x00FFFFFFu, 0x00FFFFFFu);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);

    // Blending at half alpha over black.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // With alpha 0x80 white contributes 255 x 128 / 255 = 128 and black adds nothing. Alpha
    // testing was switched off first so that it can't reject the fragment.
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    DrawLeftHalf(fx, 0x80FFFFFFu);
    const uint32_t red = (Pixel(d, 2, 8) >> 16) & 0xFF;
    EXPECT_NEAR(static_cast<int>(red), 128, 2);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->EndScene();
    fx->Release();
}

TEST_F(EffectDialect, BufferDrawsReadBothStreamsAndWideIndicesAndSeeLaterWrites) {
    Open(16, 16);
    std::string errors;
    Effect* fx = Make(kScreen, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    Device* d = Dev();
    // Positions and uv in stream 0, colours in stream 1; vertex 0 is unused
    // so that the draw needs its base vertex.
    const float pos[5][6] = {{9, 9, 0, 1, 0, 0},
                             {-1, -1, 0, 1, 0, 0},
                             {-1, 1, 0, 1, 0, 1},
                             {0, 1, 0, 1, 1, 1},
                             {0, -1, 0, 1, 1, 0}};
    // The draw adds a base vertex of 1, so these become vertices 1, 2, 3 and 1, 3, 4. If the base
    // were ignored, vertex 0 at (9, 9) would enter both triangles and spoil the left half.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    // Colour comes from stream 1 and the rest from stream 0, whose stride is therefore 24 bytes
    // and not the 28 of V7.
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITION, 0},
                                      {0, 16, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                      {1, 0, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                      {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0}};
    VertexBuffer* vb = nullptr;
    VertexBuffer* colours = nullptr;
    IndexBuffer* ib = nullptr;
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof(pos), 0, 0, POOL_MANAGED, &vb), S_OK);
    ASSERT_EQ(d->CreateVertexBuffer(5 * 4, 0, 0, POOL_MANAGED, &colours), S_OK);
    ASSERT_EQ(d->CreateIndexBuffer(sizeof(indices), 0, FMT_INDEX32, POOL_MANAGED, &ib), S_OK);
    ASSERT_EQ(d->CreateVertexDeclaration(elements, &decl), S_OK);
    EXPECT_EQ(ib->GetIndexFormat(), FMT_INDEX32);
    void* bits = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &bits, 0), S_OK);
    std::memcpy(bits, pos, sizeof(pos));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &bits, 0), S_OK);
    std::memcpy(bits, indices, sizeof(indices));
    ib->Unlock();
    // Rewrites the colour of all five vertices, the unused one included. The buffer stays bound
    // meanwhile, so a later draw has to notice the write without a new SetStreamSource. A failed
    // ASSERT leaves only this lambda.
    auto fill = [&](uint32_t colour) {
        ASSERT_EQ(colours->Lock(0, 0, &bits, 0), S_OK);
        for (int i = 0; i < 5; ++i) static_cast<uint32_t*>(bits)[i] = colour;
        colours->Unlock();
    };
    fill(0xFF00FF00u);
    d->SetStreamSource(0, vb, 0, 24);
    d->SetStreamSource(1, colours, 0, 4);
    d->SetIndices(ib);
    d->SetVertexDeclaration(decl);
    auto draw = [&]() {
        uint32_t passes = 0;
        ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
        for (uint32_t p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            // After the type come base vertex 1, lowest index 0, four vertices, first index 0 and
            // two triangles, which use up all six indices.
            EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 1, 0, 4, 0, 2), S_OK);
            fx->EndPass();
        }
        fx->End();
    };
    d->BeginScene();
    fx->SetTechnique(fx->GetTechniqueByName("Plain"));
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    draw();
    EXPECT_EQ(Pixel(d, 2, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(d, 12, 8), 0xFF000000u) << "only the left half is drawn";

    // A write after the first draw reaches the next one.
    fill(0xFFFF0000u);
    draw();
    EXPECT_EQ(Pixel(d, 2, 8), 0xFFFF0000u);

    // Outside a pass a draw is checked and counted, but draws nothing.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Taken after the two real draws, so the checks below see only what follows: one accepted draw
    // outside a pass raises the count to before + 1.
    const uint64_t before = d->GetDrawCount();
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 1, 0, 4, 0, 2), S_OK);
    EXPECT_EQ(d->GetDrawCount(), before + 1);
    EXPECT_EQ(Pixel(d, 2, 8), 0xFF000000u);
    // A colour stream too short for the vertices is refused.
    d->SetStreamSource(1, colours, 8, 4);
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // With no buffer in stream 1 the draw is refused as well, since the declaration still takes
    // its colour from there. Refused draws are not counted, so the total stays at before + 1.
    d->SetStreamSource(1, nullptr, 0, 0);
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->GetDrawCount(), before + 1);
    d->EndScene();

    // Buffers and declaration are unbound before the test releases its references, so the device
    // is not left pointing at them.
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetVertexDeclaration(nullptr);
    vb->Release();
    colours->Release();
    ib->Release();
    decl->Release();
    fx->Release();
}
