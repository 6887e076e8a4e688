// Planets: 20 terran planets with atmosphere and corona drawn per frame (the
// surface, the atmosphere pass and the corona ring of each) against a bare
// GL loop drawing the same triangles per pass with one program. Each frame
// waits for the driver.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "world/PlanetDatabase.h"

namespace {

constexpr int kPlanets = 20;

// Fixture for both benchmarks, so that the bare loop takes its geometry, camera and planet
// positions from the same scene. All instances share one database.
struct Planets : BenchEngine {
    Quarn3D_Camera* camera = nullptr;
    Planet_Database* db = nullptr;
    std::vector<Quarn3D_Instance*> instances;
    Quarn3D_Directional_Light light{nullptr, nullptr, "BenchSun"};

    bool Open() {
        if (!OpenEngine()) return false;
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchPlanets");
        camera->SetViewportToDevice();
        camera->SetNearPlane(10.0f);
        camera->SetFarPlane(200000.0f);
        Matrix34 at;
        // The camera stands 16,000 in front of the plane z = 0 that holds the planets and looks
        // along +z, which puts them well between the near and far planes.
        Matrix34LookDirection(at, Vector3(0, 0, -16000.0f), Vector3(0, 0, 1));
        camera->SetTransform(at);
        camera->UpdateProjection();
        engine->SetCamera(camera);
        engine->m_device->SetCamera(camera);
        Matrix34 sun = Matrix34Identity;
        sun.SetRow(3, Vector3(-60000.0f, 40000.0f, -50000.0f));
        // The engine is given the address of a member of this struct, so the light has to be taken
        // out again before the struct goes.
        engine->AddLight(&light, Quarn3D_Color(1, 1, 1), sun);
        GroundFaceRecord records[6];
        for (int f = 0; f < 6; ++f) {
            const std::string name = "PB_TERRN" + std::to_string(f);
            records[f].diffuse = Quarn3D_FindOrCreateTexture(nullptr, name.c_str(), 0);
        }
        db = new Planet_Database("PlanetDatabase", 700.0f, false, records, 70.0f,
                                 Quarn3D_Color{0.5f, 0.7f, 1.0f}, 0.3f, 0.7f);
        // This reference belongs to the struct itself and is given back by the Release in the
        // destructor.
        db->AddRef();
        Quarn3D_TextureMaterial* opaque = Quarn3D_FindTextureMaterial(nullptr, "opaque");
        // The index f ties things together: each of the six face groups gets the atmosphere
        // texture with its own number, as the ground records did above.
        for (int f = 0; f < 6; ++f) {
            const std::string name = "PB_ATMOS" + std::to_string(f);
            db->GetGroundMesh()->SetAtmosphereTexture(Quarn3D_FindOrCreateTexture(nullptr, name.c_str(), 0),
                                                      f);
            db->GetGroundMesh()->faceGroups[size_t(f)]->SetTextureMaterial(opaque);
        }
        for (int i = 0; i < kPlanets; ++i) {
            auto* instance = new Quarn3D_Instance;
            // Each instance gets a reference of its own, on top of the one the struct holds.
            db->AddRef();
            instance->SetDatabase(db);
            Matrix34 m = Matrix34Identity;
            // Five columns and four rows, centred on the view. For i = 7 the column is 2, giving x
            // = 0, and the row is 1, giving y = -2,400 + 1,200 = -1,200. Rows 2,400 apart leave
            // room between spheres of radius 700.
            m.SetRow(3, Vector3(float(i % 5 - 2) * 3000.0f, float(i / 5 - 2) * 2400.0f + 1200.0f, 0.0f));
            instance->SetTransform(m);
            instances.push_back(instance);
        }
        return true;
    }
    void Frame() {
        for (Quarn3D_Instance* instance : instances) {
            instance->Draw(camera, nullptr);
            // The corona has no instance of its own; the shared database draws it at the transform
            // of the planet just drawn.
            db->DrawCorona(instance->m_transform);
        }
    }
    // The order matters: instances let go of the database while the struct's reference still keeps
    // it alive, then that reference goes, then the engine forgets the light and camera before
    // either is destroyed. The null tests cover an Open that failed early.
    ~Planets() {
        for (Quarn3D_Instance* instance : instances) {
            instance->SetDatabase(nullptr);
            delete instance;
        }
        if (db) db->Release();
        if (engine) {
            engine->ClearLights();
            engine->SetCamera(nullptr);
        }
        delete camera;
    }
};

void BM_DrawPlanets(benchmark::State& state) {
    Planets p;
    if (!p.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // The scene is opened once around all iterations, so its begin and end are not part of the
    // timing.
    plat::gfx::GetD3DDevice()->BeginScene();
    for (auto _ : state) {
        p.Frame();
        glFinish();
    }
    plat::gfx::GetD3DDevice()->EndScene();
    state.counters["planets"] = kPlanets;
}
BENCHMARK(BM_DrawPlanets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the shared sphere's triangles twice (surface and atmosphere)
// and the ring's once per planet, one program, static buffers.
void BM_BareGLPlanets(benchmark::State& state) {
    Planets p;
    if (!p.Open()) {
        state.SkipWithError("no device");
        return;
    }
    const Quarn3D_SimpleMesh* sphere = GetSharedCubeSphere();
    const CoronaMesh* ring = p.db->GetCorona();
    if (!sphere || !ring) {
        state.SkipWithError("no planet geometry");
        return;
    }
    // Flattens an indexed mesh into plain triangles. Each face corner leads to a corner record,
    // and that record to a position, so every face yields 3 vertices or 9 floats, with shared
    // vertices repeated.
    auto triangles = [](const Quarn3D_SimpleMesh& mesh) {
        std::vector<float> v;
        for (const Quarn3D_FaceGroup* g : mesh.faceGroups)
            for (const Quarn3D_FaceGroup::Face& f : g->faces)
                for (int k = 0; k < 3; ++k) {
                    const Vector3& q = mesh.positions[size_t(g->corners[size_t(f.c[k])].positionIndex)];
                    v.insert(v.end(), {q.x, q.y, q.z});
                }
        return v;
    };
    const std::vector<float> sphereVertices = triangles(*sphere), ringVertices = triangles(*ring);
    const GLuint prog = BenchProgram(
        "#version 330 core\nlayout(location=0) in vec3 p; uniform mat4 m; uniform vec4 s;\n"
        "void main() { gl_Position = m * vec4(p * s.w + s.xyz, 1.0); }\n",
        "#version 330 core\nout vec4 o; void main() { o = vec4(0.3, 0.5, 0.8, 0.5); }\n");
    glUseProgram(prog);
    Matrix44 wvp;
    // The world matrix is the identity because the shader adds each planet's position itself, so
    // one matrix serves all planets.
    Quarn3D_WorldViewProjectionOf(Matrix34Identity, wvp);
    // With GL_FALSE the rows in memory are read as columns, which suits a matrix with its
    // translation in row 3 to the shader's m * vector order.
    glUniformMatrix4fv(glGetUniformLocation(prog, "m"), 1, GL_FALSE, &wvp.m[0][0]);
    const GLint offset = glGetUniformLocation(prog, "s");
    GLuint vaos[2], vbos[2];
    glGenVertexArrays(2, vaos);
    glGenBuffers(2, vbos);
    const std::vector<float>* sets[2] = {&sphereVertices, &ringVertices};
    for (int i = 0; i < 2; ++i) {
        glBindVertexArray(vaos[i]);
        glBindBuffer(GL_ARRAY_BUFFER, vbos[i]);
        // The 4 is the bytes in a float, and the stride of 12 below is one vertex of three floats.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sets[i]->size() * 4), sets[i]->data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    }
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        for (const Quarn3D_Instance* instance : p.instances) {
            const Vector3 at = instance->m_transform.GetRow(3);
            // The shader scales by the fourth component and then adds the first three. 700 is the
            // radius given to Planet_Database in Open, so the two must change together.
            glUniform4f(offset, at.x, at.y, at.z, 700.0f);
            glBindVertexArray(vaos[0]);
            // Blending is switched per planet: the surface is drawn opaque, the second sphere and
            // the ring blended, and the next planet's surface needs it off again.
            glDisable(GL_BLEND);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(sphereVertices.size() / 3));
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(sphereVertices.size() / 3));
            glBindVertexArray(vaos[1]);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(ringVertices.size() / 3));
        }
        glFinish();
    }
    // These objects are deleted while p is still alive, because its teardown runs only when the
    // function returns.
    glBindVertexArray(0);
    glDeleteBuffers(2, vbos);
    glDeleteVertexArrays(2, vaos);
    glDeleteProgram(prog);
}
BENCHMARK(BM_BareGLPlanets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatioPairs(
        argc, argv, RatioReporter::Pairs{{"BM_DrawPlanets/real_time", "BM_BareGLPlanets/real_time"}}, 40);
}
