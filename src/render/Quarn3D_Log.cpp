/*
 * Keeps a control word and a log location per thread, routes formatted engine messages to the
 * engine's hooks, and builds projection and view matrices. A message takes the location last set
 * on its own thread, so Quarn3D_SetLogLocation has to run before the log call. The default hooks
 * then hand the text to Write, which applies the log source's levels.
 */
#include "render/Quarn3D_Log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/LLog.h"
#include "platform/PlatFloat.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_GraphicsEngine.h"

namespace {

thread_local uint32_t t_fpuWord = kQuarn3D_DefaultFPUWord;
thread_local const char* t_logFile = "";
thread_local int t_logLine = 0;

LogSource& EngineLog() {
    static LogSource s_log("Quarn3D");
    return s_log;
}

void Write(LogSource& source, int32_t level, const char* file, int line, const char* text) {
    // As the log macro decides, but with the engine's own location.
    const bool logged = source.m_logLevel <= level && source.m_enabled;
    // A message below the log level still goes out if it reaches the warning level while warnings
    // are on.
    const bool problem = !logged && source.m_warnLevel <= level && g_warningsEnabled;
    if (!logged && !problem) return;
    if (g_warningsEnabled) LogSetPosition(file ? file : "", line);
    // The text is already formatted; passing it as an argument keeps a percent sign in it from
    // being read as a format.
    source.PrintfAt(level, "%s", text);
}

}  // namespace

uint32_t Quarn3D_SetFPUMode(uint32_t mode) {
    const uint32_t old = t_fpuWord;
    // Replaces bits 8 to 11 alone: 0x037F with mode 0x200 becomes 0x027F. The result is the whole
    // old word, which can be passed back to restore those bits.
    t_fpuWord = (t_fpuWord & ~0xF00u) | (mode & 0xF00u);
    if ((mode & 0xF00u) == 0x300u) plat::SetFloatControl();
    return old;
}

uint32_t Quarn3D_GetFPUMode() { return t_fpuWord & 0xF00u; }

uint32_t Quarn3D_SetFPURounding(uint32_t mode) {
    const uint32_t old = t_fpuWord;
    // These two bits also lie inside the mask of Quarn3D_SetFPUMode, so a later mode call
    // overwrites the rounding set here.
    t_fpuWord = (t_fpuWord & ~0xC00u) | (mode & 0xC00u);
    return old;
}

uint32_t Quarn3D_GetFPUControlWord() { return t_fpuWord; }

void Quarn3D_SetLogLocation(const char* file, int line) {
    // Keeps the pointer, not a copy, so the string has to outlive its use; a literal such as
    // __FILE__ does.
    t_logFile = file ? file : "";
    t_logLine = line;
}
const char* Quarn3D_GetLogFile() { return t_logFile; }
int Quarn3D_GetLogLine() { return t_logLine; }

void Quarn3D_DefaultErrorHook(const char* file, int line, const char* text) {
    Write(LogDefaultSource(), LOG_ERROR, file, line, text);
}
void Quarn3D_DefaultWarningHook(const char* file, int line, const char* text) {
    Write(LogDefaultSource(), LOG_WARN, file, line, text);
}
void Quarn3D_DefaultInfoHook(const char* file, int line, const char* text) {
    Write(EngineLog(), LOG_LOG, file, line, text);
}

// A macro because va_start must run in the variadic function itself. The hook is tested before
// formatting, and longer text is cut to 255 characters plus the terminator.
#define QUARN3D_ROUTE(hookMember)                                   \
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get(); \
    if (!engine || !engine->hookMember) return;                     \
    char text[256];                                                 \
    va_list args;                                                   \
    va_start(args, format);                                         \
    std::vsnprintf(text, sizeof(text), format, args);               \
    va_end(args);                                                   \
    engine->hookMember(t_logFile, t_logLine, text)

void Quarn3D_LogError(const char* format, ...) { QUARN3D_ROUTE(m_errorHook); }
void Quarn3D_LogWarning(const char* format, ...) { QUARN3D_ROUTE(m_warningHook); }
void Quarn3D_LogInfo(const char* format, ...) { QUARN3D_ROUTE(m_infoHook); }

Matrix44 Quarn3D_BuildProjectionMatrix(bool orthographic, float width, float height, float nearZ,
                                       float farZ) {
    Matrix44 m;
    if (!orthographic) {
        m.m[0][0] = 1.0f / width;
        m.m[1][1] = -1.0f / height;
        m.m[2][2] = 1.0f / (farZ - nearZ);
        m.m[3][0] = 0.5f;
        m.m[3][1] = 0.5f;
        m.m[3][3] = 1.0f;
    } else {
        Quarn3D_LogWarning("This Direct3D orthographic projection has not been tested.");
        m.m[0][0] = 2.0f / width;
        m.m[1][1] = 2.0f / height;
        m.m[2][2] = 1.0f / (farZ - nearZ);
        // Moves the near plane to depth 0: with near 1 and far 101, z = 1 gives 0.01 - 0.01 = 0
        // and z = 101 gives 1.
        m.m[3][2] = nearZ / (nearZ - farZ);
        m.m[3][3] = 1.0f;
    }
    return m;
}

Matrix44 Quarn3D_MatrixPerspectiveFovLH(float fovY, float aspect, float nearZ, float farZ) {
    Matrix44 m;
    plat::gfx::MatrixPerspectiveFovLH(m.m, fovY, aspect, nearZ, farZ);
    return m;
}

Matrix44 Quarn3D_MatrixOrthoLH(float width, float height, float nearZ, float farZ) {
    Matrix44 m;
    plat::gfx::MatrixOrthoLH(m.m, width, height, nearZ, farZ);
    return m;
}

namespace {

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// A zero vector stays as it is.
Vector3 Normalized(const Vector3& v) {
    const double l = v.Length();
    return l > 0.0 ? Vector3(float(v.x / l), float(v.y / l), float(v.z / l)) : v;
}

}  // namespace

Matrix44 Quarn3D_MatrixLookAtLH(const Vector3& eye, const Vector3& at, Vector3 up) {
    const Vector3 z = Normalized(at - eye);
    // 0.9999 is the cosine of about 0.8 degrees; the absolute value catches an opposite up as
    // well.
    if (std::fabs(Dot(Normalized(up), z)) > 0.9999) up = Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 x = Normalized(Vector3Cross(up, z));
    // z and x are perpendicular unit vectors, so y needs no normalizing.
    const Vector3 y = Vector3Cross(z, x);
    Matrix44 m;
    m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
    m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
    m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
    // This row carries the eye to the origin; the sums stay in double until the final cast.
    m.m[3][0] = float(-Dot(x, eye)), m.m[3][1] = float(-Dot(y, eye)), m.m[3][2] = float(-Dot(z, eye));
    m.m[3][3] = 1.0f;
    return m;
}
