// Shader effects in our own dialect, compiled at load into one GLSL program
// per pass, behind an interface shaped like the one the engine calls.
//
// The dialect (one text file; "#include", "#define", "#ifdef", "#ifndef",
// "#else" and "#endif" are understood; // and /* */ comments):
//   float4x4 WVP : WorldViewProjection;                 parameters, with
//   float4 Tint : Colour <string UIName = "t";> = {1,1,1,1};   semantics,
//   texture Diffuse : Quarn3D_DiffuseTexture;                  annotations
//   float4 Lights[8] : Quarn3D_LightPositionArray;             and values
//   sampler2D DiffuseSampler { Texture = <Diffuse>; MinFilter = Linear;
//                              AddressU = DiffuseU; };  (constant or parameter;
//                              also sampler3D and samplerCUBE)
//   glsl { varying vec4 v_Color;  vec4 VS() {...}  vec4 PS() {...} }
//   technique T <int Quality = 1;> {
//       pass P <bool bBasePass = true;> { CullMode = None;
//                                         VertexShader = VS; PixelShader = PS; } }
// Vertex functions return the clip position and read the inputs in_Position
// (vec4), in_Normal, in_Color, in_Color1 (vec4), in_TexCoord0, in_TexCoord1
// (vec2), in_Tangent and in_Binormal (vec3), at fixed locations by usage;
// pixel functions return the colour. Lines of the glsl block that start with
// "varying" pass values from the vertex to the pixel stage. Parameters become
// uniforms of their own names, samplers sampler uniforms on fixed units.
//
// Effect files are outside input: every count and size is checked; a syntax
// error fails creation with its text (file name and line); a GLSL error fails
// only the validation of the technique that uses the function.
//
// Threads: effects are made and used on the device-owning thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatGfx.h"

namespace plat::gfx {

using Handle = const void*;

struct Macro {
    const char* name;
    const char* definition;
};

// Finds included files; Open returns S_OK with the bytes, which stay valid
// until Close.
class IncludeHandler {
public:
    virtual ~IncludeHandler() = default;
    virtual Result Open(const char* name, const void** data, uint32_t* bytes) = 0;
    virtual void Close(const void* data) = 0;
};

enum ParameterClass : uint32_t { PC_SCALAR = 0, PC_VECTOR, PC_MATRIX, PC_OBJECT };
enum ParameterType : uint32_t {
    PT_VOID = 0,
    PT_BOOL,
    PT_INT,
    PT_FLOAT,
    PT_STRING,
    PT_TEXTURE,
    PT_SAMPLER2D = 12,
    PT_SAMPLER3D = 13,
    PT_SAMPLERCUBE = 14
};

struct ParameterDesc {
    const char* name = nullptr;
    const char* semantic = nullptr;
    ParameterClass cls = PC_SCALAR;
    ParameterType type = PT_VOID;
    uint32_t rows = 0, columns = 0, elements = 0;
    uint32_t annotations = 0;
    uint32_t bytes = 0;
};
struct TechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
    uint32_t annotations = 0;
};
struct PassDesc {
    const char* name = nullptr;
    uint32_t annotations = 0;
};
struct EffectDesc {
    uint32_t parameters = 0;
    uint32_t techniques = 0;
};

class Effect {
public:
    uint32_t AddRef();
    uint32_t Release();

    Result GetDesc(EffectDesc* out) const;
    Handle GetParameter(Handle parent, uint32_t index) const;
    Handle GetParameterByName(Handle parent, const char* name) const;
    Handle GetParameterBySemantic(Handle parent, const char* semantic) const;
    Result GetParameterDesc(Handle parameter, ParameterDesc* out) const;
    Handle GetTechnique(uint32_t index) const;
    Handle GetTechniqueByName(const char* name) const;
    Result GetTechniqueDesc(Handle technique, TechniqueDesc* out) const;
    Handle GetPass(Handle technique, uint32_t index) const;
    Result GetPassDesc(Handle pass, PassDesc* out) const;
    // Annotations of a parameter, technique or pass.
    Handle GetAnnotation(Handle object, uint32_t index) const;
    Handle GetAnnotationByName(Handle object, const char* name) const;

    // Values (parameters or annotations). Sizes are checked: a byte count
    // above the parameter's size is refused.
    Result SetValue(Handle parameter, const void* data, uint32_t bytes);
    Result GetValue(Handle parameter, void* data, uint32_t bytes) const;
    Result SetInt(Handle parameter, int value);
    Result GetInt(Handle parameter, int* out) const;
    Result SetFloat(Handle parameter, float value);
    Result GetFloat(Handle parameter, float* out) const;
    Result GetBool(Handle parameter, int* out) const;
    Result GetString(Handle parameter, const char** out) const;
    // Each element as four floats; shorter vectors take the first components.
    Result SetVectorArray(Handle parameter, const float* vectors, uint32_t count);
    Result GetVectorArray(Handle parameter, float* vectors, uint32_t count) const;
    // A texture parameter holds a reference to its texture.
    Result SetTexture(Handle parameter, Texture* texture);
    Result GetTexture(Handle parameter, Texture** out) const;

    Result ValidateTechnique(Handle technique) const;
    Result SetTechnique(Handle technique);
    Handle GetCurrentTechnique() const;
    // True when the parameter is active in one of the technique's programs
    // (or a texture of an active sampler).
    bool IsParameterUsed(Handle parameter, Handle technique) const;
    // The log of a technique that failed to compile (empty when it is fine).
    const char* GetTechniqueErrors(Handle technique) const;

    // Begin's flags are accepted and ignored: states are never saved.
    Result Begin(uint32_t* passes, uint32_t flags);
    Result BeginPass(uint32_t pass);
    Result CommitChanges();
    Result EndPass();
    Result End();
    Result OnLostDevice();
    Result OnResetDevice();

    // Uploads changed values to the program of the pass in progress; the
    // device calls it before every draw.
    void FlushUniforms();

    struct Imp;
    Imp* m_imp;

private:
    friend Result CreateEffect(Device*, const void*, uint32_t, const Macro*, IncludeHandler*, uint32_t,
                               Effect**, std::string*);
    Effect();
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
};

// Compiles an effect from its source text. On a syntax error: a failure and
// the text in errors. Needs the device-owning thread.
Result CreateEffect(Device* device, const void* data, uint32_t bytes, const Macro* macros,
                    IncludeHandler* includes, uint32_t flags, Effect** out, std::string* errors);

// Reads an effect source as creation does, without compiling its GLSL (any
// thread; the fuzz target and tools).
Result ParseEffect(const void* data, uint32_t bytes, const Macro* macros, IncludeHandler* includes,
                   std::string* errors);

// Limits on untrusted effect files.
constexpr int kMaxIncludeDepth = 16;
constexpr uint32_t kMaxEffectSourceBytes = 4u * 1024u * 1024u;
constexpr uint32_t kMaxArrayElements = 256;
constexpr uint32_t kMaxSamplers = 8;

}  // namespace plat::gfx
