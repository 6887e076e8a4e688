// The star field: RebuildStarfield over a 100,000-record catalogue against
// a bare read, sort and buffer fill of the same records; DrawStarfield
// against a bare GL loop drawing the same batches with one program. Each
// draw waits for the driver.
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "core/LittleEndian.h"
#include "render/Quarn3D_EffectUtils.h"
#include "scene/Quarn3D_Camera.h"
#include "world/Starfield.h"

namespace {

// Two engine benchmarks, rebuilding and drawing the star field, each have a bare counterpart. All
// four open a Sky, which writes a generated catalogue to a temporary folder and points the global
// data file system there until its destructor. The rebuild pair repeats reading, sorting and
// filling for a limit of 4000 stars. The draw pair builds once outside the loop, and the bare side
// draws copies of the vertices the engine made.
constexpr int kRecords = 100000;

// The seed is fixed, so each run gets the same catalogue. The order of the calls to next is part
// of that: moving one changes the records.
std::string Catalogue() {
    std::string bytes(size_t(kRecords) * kStarRecordBytes, '\0');
    uint32_t x = 12345;
    // The multiplication wraps at 32 bits by design. The low 8 bits, the least random of such a
    // generator, are dropped, and the other 24 divided by 2^24 give a value from 0 up to but not
    // including 1.
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return double(x >> 8) / 16777216.0;
    };
    for (int i = 0; i < kRecords; ++i) {
        uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data()) + size_t(i) * kStarRecordBytes;
        const double d = 20.0 + 2000.0 * next();
        // An even z and an even angle spread the directions evenly over the sphere; r is the
        // circle's radius at that height, for example 0.8 at z = 0.6.
        const double a = next() * 6.283185, z = next() * 2.0 - 1.0, r = std::sqrt(1.0 - z * z);
        LEPutF32(p, float(d * r * std::cos(a)));
        LEPutF32(p + 4, float(d * r * std::sin(a)));
        LEPutF32(p + 8, float(d * z));
        LEPutF32(p + 12, float(kWhiteColourIndex + (next() - 0.5)));
        // Spreads brightness evenly over powers of ten, from 0.1 to 10,000: a draw of 0.4 gives
        // 10^1 = 10.
        LEPutF32(p + 16, float(std::pow(10.0, next() * 5.0 - 1.0)));
    }
    return bytes;
}

// The engine over the build's data, the catalogue in a folder of its own as
// the data file system.
struct Sky : BenchEngine {
    std::filesystem::path dir;
    LFileSystem* catalogue = nullptr;
    Quarn3D_Camera* camera = nullptr;
    bool Open() {
        if (!OpenEngine()) return false;
        // The process id keeps runs at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("bench_starfield_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The stream is a temporary, so the file is closed and complete by the end of this
        // statement, before the file system is made over the folder.
        std::ofstream(dir / "stars.dat", std::ios::binary) << Catalogue();
        catalogue = new LFileSystem(dir.string().c_str());
        // Swapped after OpenEngine, so the engine has opened over the build's own data.
        g_pDataFileSystem = catalogue;
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchSky");
        camera->SetViewportToDevice();
        engine->SetCamera(camera);
        return true;
    }
    // The order matters: the stars are released while the engine stands, the camera is detached
    // before it is deleted, and the global goes back to fs before the catalogue it pointed to is
    // deleted.
    ~Sky() {
        ReleaseStarfield();
        if (engine) engine->SetCamera(nullptr);
        delete camera;
        g_pDataFileSystem = fs;
        delete catalogue;
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_RebuildStarfield(benchmark::State& state) {
    Sky s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // The same limit as the 4000 stars that the bare build fills its buffer for.
    SetStarfieldMaxStars(4000);
    for (auto _ : state) {
        RebuildStarfield();
        glFinish();
    }
    state.counters["batches"] = double(GetStarCloud() ? GetStarCloud()->batches.size() : 0);
}
BENCHMARK(BM_RebuildStarfield)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the file read, every record's brightness, a sort, and one
// buffer of three vertices per star for the same count.
void BM_BareCatalogueBuild(benchmark::State& state) {
    // Needed for the catalogue file and a GL context; the star field itself isn't built here.
    Sky s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    GLuint vbo = 0;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    for (auto _ : state) {
        std::ifstream in(s.dir / "stars.dat", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t n = bytes.size() / kStarRecordBytes;
        std::vector<std::pair<float, int>> order(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = bytes.data() + i * kStarRecordBytes;
            const float x = LEGetF32(p), y = LEGetF32(p + 4), z = LEGetF32(p + 8);
            // Brightness falls with the square of the distance: 10,000 at distance 100 gives 1.
            // The catalogue's distances start at 20, so the divisor isn't zero.
            order[i] = {LEGetF32(p + 16) / (x * x + y * y + z * z), int(i)};
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // 4000 stars of 3 vertices with 6 floats each: 72,000 floats, or 24 bytes per vertex as in
        // the engine's batches.
        std::vector<float> vertices(size_t(4000) * 3 * 6);
        // Nothing draws this buffer. The values come from the sorted order so that the sort's
        // result is used.
        for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = float(order[i % n].second);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
}
BENCHMARK(BM_BareCatalogueBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawStarfield(benchmark::State& state) {
    Sky s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    SetStarfieldMaxStars(4000);
    RebuildStarfield();
    if (!GetStarCloud() || GetStarCloud()->batches.empty()) {
        state.SkipWithError("no catalogue batches (no glow levels in the data folder?)");
        return;
    }
    // One scene spans all iterations, so its begin and end stay out of the measured time.
    plat::gfx::GetD3DDevice()->BeginScene();
    for (auto _ : state) {
        DrawStarfield(s.camera);
        glFinish();
    }
    plat::gfx::GetD3DDevice()->EndScene();
    state.counters["batches"] = double(GetStarCloud()->batches.size());
}
BENCHMARK(BM_DrawStarfield)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one program, the same batch sizes in static buffers, one draw each.
void BM_BareGLStars(benchmark::State& state) {
    Sky s;
    if (!s.Open()) {
        state.SkipWithError("no device");
        return;
    }
    SetStarfieldMaxStars(4000);
    RebuildStarfield();
    // The engine's own vertices, read back from its buffers.
    std::vector<int> counts;
    std::vector<std::vector<uint8_t>> data;
    if (GetStarCloud())
        for (const StarCloud::Batch& b : GetStarCloud()->batches) {
            // Three vertices of 24 bytes make 72 bytes per star.
            const uint32_t bytes = uint32_t(b.starCount) * 72u;
            void* from = nullptr;
            // A batch that can't be read is skipped before either list grows, so counts and data
            // keep matching indices.
            if (!b.buffer || plat::gfx::Failed(b.buffer->Lock(0, bytes, &from, 0)) || !from) continue;
            counts.push_back(b.starCount);
            // Copied before Unlock, since the pointer holds only while the buffer is locked.
            data.emplace_back(static_cast<uint8_t*>(from), static_cast<uint8_t*>(from) + bytes);
            b.buffer->Unlock();
        }
    ReleaseStarfield();
    Matrix44 wvp;
    Matrix34 world = Matrix34Identity;
    Quarn3D_WorldViewProjectionOf(world, wvp);
    const GLuint prog = BenchProgram(
        "#version 330 core\nlayout(location=0) in vec3 p; layout(location=2) in vec4 c; out vec4 vc;\n"
        "uniform mat4 m; void main() { vc = c; gl_Position = m * vec4(p, 1.0); }\n",
        "#version 330 core\nin vec4 vc; out vec4 o; void main() { o = vc; }\n");
    glUseProgram(prog);
    glUniformMatrix4fv(glGetUniformLocation(prog, "m"), 1, GL_FALSE, &wvp.m[0][0]);
    glEnable(GL_BLEND);
    // Source and target are simply added, so the result doesn't depend on the order of the stars.
    glBlendFunc(GL_ONE, GL_ONE);
    std::vector<GLuint> vaos(counts.size()), vbos(counts.size());
    glGenVertexArrays(GLsizei(counts.size()), vaos.data());
    glGenBuffers(GLsizei(counts.size()), vbos.data());
    for (size_t i = 0; i < counts.size(); ++i) {
        glBindVertexArray(vaos[i]);
        glBindBuffer(GL_ARRAY_BUFFER, vbos[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data[i].size()), data[i].data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        // The colour is four bytes after the 12 of the position, stored blue first, hence GL_BGRA,
        // which GL accepts only with normalising on. The last 8 bytes of each vertex are not read.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
    }
    for (auto _ : state) {
        for (size_t i = 0; i < counts.size(); ++i) {
            glBindVertexArray(vaos[i]);
            glDrawArrays(GL_TRIANGLES, 0, counts[i] * 3);
        }
        glFinish();
    }
    glBindVertexArray(0);
    glDeleteBuffers(GLsizei(vbos.size()), vbos.data());
    glDeleteVertexArrays(GLsizei(vaos.size()), vaos.data());
    glDeleteProgram(prog);
}
BENCHMARK(BM_BareGLStars)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Each engine benchmark is set against its own baseline, by full names with the suffix from
    // UseRealTime.
    return RunWithRatioPairs(
        argc, argv,
        RatioReporter::Pairs{{"BM_RebuildStarfield/real_time", "BM_BareCatalogueBuild/real_time"},
                             {"BM_DrawStarfield/real_time", "BM_BareGLStars/real_time"}},
        40);
}
