// Tangent frames of bump-mapped meshes: per corner of a face group, the
// directions S and T in which the texture's u and v grow. Corners whose
// faces disagree about a direction (mirrored mappings, seams) are split.
// Threads: one call at a time process-wide (a lock); meshes may be built on
// the loading-screen thread and the main thread. State: presentation only.
#pragma once

#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_FaceGroup;

// Game parameters: nonzero GradNormal makes each frame unit length and
// orthogonal to the normal; nonzero GradGrad also nearly orthogonalises S and T.
extern int g_gradNormal;
extern int g_gradGrad;

// The gradients of u and v across a face, unnormalised; false for a face
// too thin to carry them.
bool Quarn3D_TriangleTextureGradients(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                      const Vector2& t0, const Vector2& t1, const Vector2& t2, Vector3* du,
                                      Vector3* dv);

// Fills the group's frames, one per corner, appending split corners and
// re-pointing faces. Indices outside the arrays refuse the group (logged;
// no frames).
void Quarn3D_ComputeTangentFrames(Quarn3D_FaceGroup& group, const Vector3* positions, int positionCount,
                                  const Vector3* normals, int normalCount, const Vector2* texCoords,
                                  int texCoordCount);
