// 300 shield hits drawn a frame at 800 x 600 on llvmpipe: the shield-effect
// feature's pass (the owner lookup, the shield shader's parameters, the
// frame and scale of each hit, the shell's walk with the override effect)
// through the transparent flush, against a bare GL loop that draws the same
// shell mesh 300 times from a buffer of its own, additively, with one
// program and one matrix upload per hit. Each frame waits for the driver.
#include <epoxy/gl.h>

#include <vector>

#include "BenchEngine.h"
#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "core/Matrix44.h"
#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "platform/PlatGfx.h"
#include "render/Render.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/SRandom.h"
#include "world/ShieldEffect.h"

namespace {

// Draws a grid of shield hits through the engine and, in a second benchmark, through plain OpenGL.
// Both open the same Scene, whose owners give each hit its place, and both clear and end the frame
// through the same device, so the difference lies in how the shells are drawn. The two results are
// paired by name in main rather than timed within one benchmark.
constexpr int kHits = 300;
constexpr float kRadius = 12.0f;

// Lays the hits out in 20 columns and 15 rows centred on the view axis, 900 units away. Index 45
// is column 5, row 2, at x = -202.5 and y = -180. The spacing of 45 by 36 exceeds the shell's
// diameter of 24, so neighbours do not touch.
Vector3 Place(int i) {
    return Vector3(float(i % 20) * 45.0f - 427.5f, float(i / 20) * 36.0f - 252.0f, 900.0f);
}

struct Scene : BenchCameraEngine {
    BenchClass objectClass;
    std::vector<GameObject*> owners;

    bool Open() {
        if (!OpenEngineAndCamera()) return false;
        g_syncRandom = new SRandom(7, true);
        GameFeaturesGameOpenPreLoad();
        GetShieldEffect().SystemOpen();
        // Makes all objects count as shown; the destructor removes the override, as the services
        // outlive the scene.
        GetGameObjectServices().showAll = [] { return true; };
        for (int i = 0; i < kHits; ++i) {
            Matrix34 t = Matrix34Identity;
            t.SetRow(3, Place(i));
            GameObject* o = objectClass.BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
            // The sphere has the same radius as the shells the bare loop draws.
            o->SetSphere(Sphere{Vector3Zero, kRadius});
            owners.push_back(o);
        }
        // Without a shell model there is nothing to draw, so the benchmarks skip with an error.
        return GetShieldEffect().GetModel(0) != nullptr;
    }
    ~Scene() {
        // The hits of owners that are gone go with them.
        GameObject::DeleteAllObjects();
        RemoveShieldHitsOf(nullptr);
        GetShieldEffect().SystemClose();
        GameFeaturesGameClose();
        GetGameObjectServices().showAll = nullptr;
        delete g_syncRandom;
        g_syncRandom = nullptr;
    }
};

// A hit on the face toward the camera.
Matrix34 Facing() {
    Matrix34 frame;
    Matrix34LookDirection(frame, Vector3Zero, Vector3(0.3f, 0.2f, -1.0f));
    return frame;
}

void BM_ShieldHits300(benchmark::State& state) {
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device or no shield shells in the data folder");
        return;
    }
    // The hits are created once, before timing, and the same ones are drawn in each frame. A
    // negative result means that the hit was not created.
    for (GameObject* o : s.owners)
        if (CreateShieldHit(o, Vector3(0, 0, -kRadius), Facing(), 0, 0.0f, 0, nullptr) < 0) {
            state.SkipWithError("a shield hit was refused");
            return;
        }
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    uint64_t draws = 0;
    for (auto _ : state) {
        d->BeginScene();
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
        // The count is taken before rendering and compared after the flush, so draws issued by
        // either step are included.
        const uint64_t before = d->GetDrawCount();
        GetShieldEffect().Render(s.camera, true);
        s.engine->m_device->FlushTransparent(true);
        draws = d->GetDrawCount() - before;
        d->EndScene();
        // Blocks until GL has finished the frame, so the time covers the rendering and not just
        // the submission of commands.
        glFinish();
    }
    // Catches a run that would look fast because it drew nothing.
    if (draws == 0) state.SkipWithError("no shield hit was drawn (no effects in the data folder?)");
    state.counters["draws_per_frame"] = double(draws);
    state.counters["hits_per_s"] =
        benchmark::Counter(double(state.iterations()) * kHits, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShieldHits300)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the shell's triangles in a buffer, drawn additively once per hit.
void BM_BareGLShieldShells300(benchmark::State& state) {
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no device or no shield shells in the data folder");
        return;
    }
    Quarn3D_Mesh* shell = nullptr;
    Quarn3D_Database* model = GetShieldEffect().GetModel(0);
    // Takes the first mesh in the model; a node that is not one leaves shell null and the search
    // goes on.
    for (Quarn3D_Node* n = model->GetFirstNode(); n && !shell; n = model->GetNextNode(n))
        shell = n->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(n) : nullptr;
    if (!shell) {
        state.SkipWithError("the shell has no mesh");
        return;
    }
    std::vector<float> vertices;
    // Unrolls the indexed faces into a flat list of six floats per corner. Positions and normals
    // have separate indices, so a corner cannot be described by one shared vertex index.
    for (const Quarn3D_FaceGroup* g : shell->faceGroups)
        for (const Quarn3D_FaceGroup::Face& f : g->faces)
            for (int k = 0; k < 3; ++k) {
                const Quarn3D_FaceGroup::Corner& c = g->corners[size_t(f.c[k])];
                const Vector3& p = shell->positions[size_t(c.positionIndex)];
                const Vector3& n = shell->normals[size_t(c.normalIndex)];
                vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            }
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Each vertex is 24 bytes: three position floats, then three normal floats starting at byte
    // 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glBindVertexArray(0);
    // A rim glow towards the impact point, as the bullet shader's falloff.
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec3 n;\n"
        "uniform mat4 wvp; uniform mat4 world; out vec3 vp; out vec3 vn;\n"
        "void main() { vp = (world * vec4(p, 1.0)).xyz; vn = (world * vec4(n, 0.0)).xyz;\n"
        "  gl_Position = wvp * vec4(p, 1.0); }\n";
    // The glow is full at the impact point and fades linearly to nothing at the coverage distance.
    // With the coverage of 5.52 set below, a point 2.76 away gets half.
    const char* fs =
        "#version 330 core\nuniform vec3 impact; uniform vec4 colour; uniform float coverage;\n"
        "in vec3 vp; in vec3 vn; out vec4 o;\n"
        "void main() { float f = clamp(1.0 - distance(vp, impact) / coverage, 0.0, 1.0);\n"
        "  o = vec4(colour.rgb * f * colour.a * abs(normalize(vn).z), 1.0); }\n";
    GLuint prog = BenchProgram(vs, fs);
    // Looked up once, so the loop pays only for the uploads.
    const GLint uWvp = glGetUniformLocation(prog, "wvp"), uWorld = glGetUniformLocation(prog, "world"),
                uImpact = glGetUniformLocation(prog, "impact"),
                uColour = glGetUniformLocation(prog, "colour"),
                uCoverage = glGetUniformLocation(prog, "coverage");
    const Matrix44 viewProjection = BenchViewProjection(*s.engine->m_device);
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    const Matrix34 frame = Facing();
    for (auto _ : state) {
        d->BeginScene();
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
        glUseProgram(prog);
        glEnable(GL_DEPTH_TEST);
        // Depth is tested but not written, so overlapping shells add their light whatever the
        // order they are drawn in.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindVertexArray(vao);
        for (const GameObject* o : s.owners) {
            Matrix34 world;
            Matrix34::Multiply(world, frame, o->GetMatrix());
            // Scales only the three axis rows; row 3 is the position and must stay as it is.
            for (int i = 0; i < 3; ++i) world.SetRow(i, world.GetRow(i) * kRadius);
            // The point lies one radius in front of the owner's centre, at z = 888, matching the
            // offset given to CreateShieldHit.
            const Vector3 impact = o->GetMatrix().GetRow(3) + Vector3(0, 0, -kRadius);
            const float colour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
            BenchUploadWorld(uWvp, uWorld, world, viewProjection);
            glUniform3f(uImpact, impact.x, impact.y, impact.z);
            glUniform4fv(uColour, 1, colour);
            glUniform1f(uCoverage, 0.23f * 2.0f * kRadius);
            // Six floats make one vertex, so the division turns the array's length into a vertex
            // count.
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 6));
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        // Must be switched back on before the next frame, because a GL depth clear has no effect
        // while depth writes are masked.
        glDepthMask(GL_TRUE);
        d->EndScene();
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(prog);
    state.counters["hits_per_s"] =
        benchmark::Counter(double(state.iterations()) * kHits, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGLShieldShells300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The name must match the registered benchmark exactly, including the "/real_time" suffix that
    // UseRealTime adds.
    return RunWithRatios(argc, argv, "BM_BareGLShieldShells300/real_time", 40);
}
