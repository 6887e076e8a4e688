#include "scene/Quarn3D_AdditiveObject.h"

Quarn3D_SetDepthModeHook g_quarn3DSetDepthMode = nullptr;

int32_t Quarn3D_AdditiveObjectManagerImp::Add(Quarn3D_AdditiveObject* object) {
    m_objects.push_back(object);
    return int32_t(m_objects.size() - 1);
}

void Quarn3D_AdditiveObjectManagerImp::RenderAll() {
    if (g_quarn3DSetDepthMode) g_quarn3DSetDepthMode(3);
    // An object may add another while drawing: it waits for the next flush.
    const size_t count = m_objects.size();
    for (size_t i = 0; i < count; ++i)
        if (m_objects[i]) m_objects[i]->Render();
    m_objects.erase(m_objects.begin(), m_objects.begin() + std::ptrdiff_t(count));
}

Quarn3D_AdditiveObjectManager* Quarn3D_CreateAdditiveObjectManager() {
    return new Quarn3D_AdditiveObjectManagerImp;
}
