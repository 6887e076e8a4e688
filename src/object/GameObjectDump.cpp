// The debugging dump of the game objects: a text picture of each object's
// simulation state, compared between machines when a lockstep game drifts.
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/File.h"

// Writes one block per object, from its GAMEOBJECT line to a blank line, in a fixed field order so
// that two dumps can be compared as text.
void GameObject::DebugDump(FileWriter& out) const {
    const char* label = GetName();
    out.Printf("GAMEOBJECT %d %s %s\n", static_cast<int32_t>(GetHandle()), m_class->GetClassLabel(),
               label ? label : "");
    out.Printf("  pos (%f, %f, %f)\n", m_position.x, m_position.y, m_position.z);
    // Speed and its inverse (0 at rest, where there is none); the saved
    // motion state keeps both at 0.
    const double speed = m_velocity.Length();
    // A velocity of (3, 4, 0) prints 5 and 0.2; the test on speed keeps an object at rest from
    // dividing by zero.
    out.Printf("  m_euler %f, %f, (%f, %f, %f)\n", speed, speed > 0.0 ? 1.0 / speed : 0.0, m_velocity.x,
               m_velocity.y, m_velocity.z);
    out.Printf("  omega (%f, %f, %f)\n", m_omega.x, m_omega.y, m_omega.z);
    out.Printf("  accel (%f, %f, %f)\n", m_accel.x, m_accel.y, m_accel.z);
    out.Printf("  alpha (%f, %f, %f)\n", m_alpha.x, m_alpha.y, m_alpha.z);
    out.Printf("  team %d perceived team %d\n", m_teamIndex, m_perceivedTeam);
    out.Printf("  focus entity %d\n", m_IsCurrentlyFocusEntity);
    out.Printf("  isVisible %d seen %d", static_cast<int32_t>(isVisible), static_cast<int32_t>(seen));
    out.Printf("  m_whoShotMe %d m_who_I_Shot %d m_when_I_Shot %f\n", static_cast<int32_t>(WhoShotMe),
               static_cast<int32_t>(WhoIShot), WhenIShot);
    out.Printf("  healthration %f curhealth %f maxhealth %f\n", GetHullFraction(), GetHullHealth(),
               GetMaxHull());
    out.Printf("  avoidMe %d\n", avoidMe);
    // The matrix and the sphere are read only when there is a root node.
    if (!GetRootNode()) {
        out.Printf("  NO ROOT\n");
    } else {
        // Objects with this flag set leave out the transform lines but still print their sphere.
        if ((m_kindFlags & 0x2000) == 0) {
            const Matrix34& m = GetMatrix();
            const Vector3 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
            out.Printf("  TRANSFORM #1 %f %f %f  %f %f %f\n", r0.x, r0.y, r0.z, r1.x, r1.y, r1.z);
            // Row 3 holds the translation, so this line ends with the object's place.
            out.Printf("  TRANSFORM #2 %f %f %f  %f %f %f\n", r2.x, r2.y, r2.z, r3.x, r3.y, r3.z);
        }
        const Sphere& s = GetSphere();
        out.Printf("  SPHERE %f %f %f :: %f\n", s.centre.x, s.centre.y, s.centre.z, s.radius);
    }
    out.Printf("\n");
}

// Blocks come out in the order of the object list, so two dumps line up only where both lists hold
// the same objects in the same order.
void DebugDumpAllObjects(FileWriter& out) {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->DebugDump(out);
}
