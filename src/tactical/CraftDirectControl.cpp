// The craft process's step for the proxy craft the player flies directly:
// the proxy's shown transform follows the transform its flight model moves,
// banked by the player's turn input, and the craft flies at its chase point.
// It runs once per game cycle with the cycle's time step, never the frame's.
#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/SmoothControl.h"
#include "rules/Race.h"
#include "core/Matrix34.h"
#include "tactical/CraftProcess.h"

LogSource LOG_DCBANK("LOG_DCBANK");

namespace {
bool IsSkarn(const GameObject& o) { return o.m_race && std::strcmp(o.m_race->name, "skarn") == 0; }
}  // namespace

void CraftProcess::UpdateDirectControl(float dt) {
    if (!me) return;
    const CraftProcessServices& s = GetCraftProcessServices();
    const Vector3 offset = s.directControlChaseOffset ? s.directControlChaseOffset(*me) : Vector3Zero;
    const ControlInterface* c = me->GetControl();
    Vector3 chase;
    if (IsSkarn(*me)) {
        Matrix34::TransformPoint(chase, offset, me->GetFacingMatrix());
    } else if (c && c->IsWarpEffectActive()) {
        // At warp the shown craft takes the flown transform as it is.
        me->SetTransform(me->m_directControlTransform);
        Matrix34::TransformPoint(chase, offset, me->GetMatrix());
    } else {
        float yawInput = 0.0f, pitchInput = 0.0f;
        if (s.directControlInputs) s.directControlInputs(*me, yawInput, pitchInput);
        const Matrix34 stored = me->m_directControlTransform;
        float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
        float pitch2 = 0.0f, yaw2 = 0.0f, roll2 = 0.0f;
        Matrix34GetEulerAngles(stored, pitch, yaw, roll);
        Matrix34GetEulerAngles(me->GetMatrix(), pitch2, yaw2, roll2);
        // i marks a shown roll that flipped while the flown craft is level.
        LLOG(LOG_DCBANK, LOG_LOG,
             "Before: pitch: %6.4f\t yaw: %6.4f\t roll: %6.4f\t pitch2: %6.4f\t yaw2: %6.4f\t roll2: %6.4f\t "
             "i:%d\n",
             double(pitch), double(yaw), double(roll), double(pitch2), double(yaw2), double(roll2),
             int(std::fabs(roll) < 0.0001f && std::fabs(roll2) > 2.0f));
        // The shown craft keeps only its own bank; heading and climb are the
        // flown craft's.
        pitch2 = pitch;
        yaw2 = yaw;
        if (const SmoothControl* smooth = dynamic_cast<const SmoothControl*>(c))
            roll2 = smooth->ApplyDirectControlBank(yawInput, pitchInput, roll2, dt);
        LLOG(LOG_DCBANK, LOG_LOG,
             "After2: pitch: %6.4f\t yaw: %6.4f\t roll: %6.4f\t pitch2: %6.4f\t yaw2: %6.4f\t roll2: %6.4f\n",
             double(pitch), double(yaw), double(roll), double(pitch2), double(yaw2), double(roll2));
        Matrix34 rotation = Matrix34Identity;
        Matrix34SetRotationEuler(rotation, pitch2, yaw2, roll2);
        Matrix34 shown;
        Matrix34FromUpForward(shown, rotation.GetRow(1), rotation.GetRow(2));
        shown.SetRow(3, stored.GetRow(3));
        me->SetTransform(shown);
        Matrix34::TransformPoint(chase, offset, stored);
    }
    MoveToPoint(chase, false, chase, true);
}
