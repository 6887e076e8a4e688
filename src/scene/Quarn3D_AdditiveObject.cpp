#include "scene/Quarn3D_AdditiveObject.h"

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"

int32_t Quarn3D_AdditiveObjectManagerImp::Add(Quarn3D_AdditiveObject* object) {
    m_objects.push_back(object);
    return int32_t(m_objects.size() - 1);
}

void Quarn3D_AdditiveObjectManagerImp::RenderAll() {
    // Less-or-equal, so the effects draw over what they sit on.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device) engine->m_device->m_depthFunction = 3;
    // An object may add another while drawing: it waits for the next flush.
    const size_t count = m_objects.size();
    for (size_t i = 0; i < count; ++i)
        if (m_objects[i]) m_objects[i]->Render();
    m_objects.erase(m_objects.begin(), m_objects.begin() + std::ptrdiff_t(count));
}

Quarn3D_AdditiveObjectManager* Quarn3D_CreateAdditiveObjectManager() {
    return new Quarn3D_AdditiveObjectManagerImp;
}
