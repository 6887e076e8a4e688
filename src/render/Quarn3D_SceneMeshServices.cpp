// What the scene engine's meshes read of this engine: the frame time, the
// instance being drawn, the current camera's culling and viewport, the
// default lighting material, the instance spheres of instance trees, the
// tangent frames and texture gradients, and the triangle distances.
// The effect, texture and material hooks are installed by those modules.
#include "render/Quarn3D_SceneMeshServices.h"

#include "render/Quarn3D_DistanceQueries.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_TangentFrames.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_MeshServices.h"

namespace {

Quarn3D_GraphicsEngine* Engine() { return Quarn3D_GraphicsEngine::Get(); }

}  // namespace

void Quarn3D_InstallSceneMeshServices(Quarn3D_GraphicsEngine* engine) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    s.defaultLightingMaterial = engine ? engine->m_defaultLightingMaterial : nullptr;
    s.engineTime = [] { return Engine() ? Engine()->GetTime() : 0.0f; };
    s.currentInstance = []() -> Quarn3D_Instance* { return Engine() ? Engine()->m_instance : nullptr; };
    s.sphereOutsideView = [](const Vector3& centre, float radius) {
        Quarn3D_Camera* camera = Engine() ? Engine()->m_camera : nullptr;
        return camera ? camera->SphereInFrustum(centre, radius, true) : int(Quarn3D_Camera::INSIDE);
    };
    s.cameraViewport = [](float* width, float* fov) {
        Quarn3D_Camera* camera = Engine() ? Engine()->m_camera : nullptr;
        if (!camera) return false;
        *width = camera->GetViewport().width;
        *fov = camera->m_fov;
        return true;
    };
    Quarn3D_InstanceTreeHooks tree;
    tree.worldSphere = [](Quarn3D_Instance* instance, Vector3* centre, float* radius) {
        if (!instance) return false;
        Matrix34::TransformPoint(*centre, instance->m_localSphere.centre, instance->m_transform);
        *radius = instance->m_localSphere.radius;
        return true;
    };
    // Call site: raycastSegment is the instance's segment test
    // (Quarn3D_Instance::RaycastSegment, not built yet).
    Quarn3D_SetInstanceTreeHooks(tree);
    s.triangleTextureGradients = Quarn3D_TriangleTextureGradients;
    s.computeTangentFrames = Quarn3D_ComputeTangentFrames;
    Quarn3D_TriangleDistanceHooks distances;
    distances.pointTriangle = [](const Vector3& point, const Vector3& origin, const Vector3& edge0,
                                 const Vector3& edge1, float* s, float* t) {
        return Quarn3D_PointTriangleSqrDistance(point.x, point.y, point.z, {origin, edge0, edge1}, s, t);
    };
    distances.segmentTriangle = [](const Vector3& start, const Vector3& direction, const Vector3& origin,
                                   const Vector3& edge0, const Vector3& edge1) {
        float u = 0.0f, s = 0.0f, t = 0.0f;
        return Quarn3D_SegmentTriangleSqrDistance({start, direction}, {origin, edge0, edge1}, &u, &s, &t);
    };
    Quarn3D_SetTriangleDistanceHooks(distances);
}

void Quarn3D_RemoveSceneMeshServices() {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    s.defaultLightingMaterial = nullptr;
    s.engineTime = nullptr;
    s.currentInstance = nullptr;
    s.sphereOutsideView = nullptr;
    s.cameraViewport = nullptr;
    Quarn3D_SetInstanceTreeHooks({});
    s.triangleTextureGradients = nullptr;
    s.computeTangentFrames = nullptr;
    Quarn3D_SetTriangleDistanceHooks({});
}
