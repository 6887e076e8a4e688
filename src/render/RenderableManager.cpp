/*
 * Holds two lists of instances and draws each on request, deleting those found inactive on the
 * way. Drawing lends the instance's override colour to the shared graphics engine and then puts
 * the engine's state back. Instances still held are deleted with the manager.
 */
#include "render/RenderableManager.h"

#include <algorithm>

#include "core/LLog.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Instance.h"

namespace {
// While null, instances with an override effect draw through their own Render.
Quarn3D_EffectInstanceDraw s_effectDraw = nullptr;
}

void Quarn3D_SetEffectInstanceDraw(Quarn3D_EffectInstanceDraw draw) { s_effectDraw = draw; }

RenderableManager::~RenderableManager() {
    for (Quarn3D_Instance* i : m_first) delete i;
    for (Quarn3D_Instance* i : m_second) delete i;
    m_first.clear();
    m_second.clear();
}

void RenderableManager::Append(std::vector<Quarn3D_Instance*>& list, Quarn3D_Instance* instance) {
    const size_t n = list.size() + 1;
    // Grows by a quarter plus 8: the first add reserves 9, and the tenth 2 + 10 + 8 = 20.
    if (n > list.capacity()) list.reserve(n / 4 + n + 8);
    list.push_back(instance);
}

void RenderableManager::AddInstance(Quarn3D_Instance* instance, bool second) {
    Append(second ? m_second : m_first, instance);
}

// Only unlinks; deleting is left to the caller.
void RenderableManager::RemoveInstance(Quarn3D_Instance* instance) {
    for (std::vector<Quarn3D_Instance*>* list : {&m_first, &m_second}) {
        auto it = std::find(list->begin(), list->end(), instance);
        if (it == list->end()) continue;
        // The last one takes the freed slot; order is not kept.
        *it = list->back();
        list->pop_back();
        return;
    }
    LWARN("Specified instance is not contained within either list to remove\n");
}

void RenderableManager::RenderList(std::vector<Quarn3D_Instance*>& list) {
    // Backwards: the element moved into a freed slot was visited already.
    for (size_t k = list.size(); k-- > 0;) {
        Quarn3D_Instance* instance = list[k];
        if (instance->m_active) {
            RenderInstance(instance);
        } else {
            // Unlinked before the delete so that the list never holds a dead pointer.
            RemoveInstance(instance);
            delete instance;
        }
    }
}

void RenderableManager::RenderInstance(Quarn3D_Instance* instance) {
    if (!instance) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    // The override is engine-wide, so it must not leak into later draws.
    const bool wasOn = engine->m_colorOverrideOn;
    uint32_t saved[3];
    std::copy(engine->m_overrideColor, engine->m_overrideColor + 3, saved);
    std::copy(instance->m_overrideColor, instance->m_overrideColor + 3, engine->m_overrideColor);
    engine->m_colorOverrideOn = true;
    if (instance->m_overrideEffect && s_effectDraw)
        s_effectDraw(instance, instance->m_overrideEffect, engine->m_camera);
    else
        instance->Render(engine->m_camera, nullptr);
    if (wasOn) {
        std::copy(saved, saved + 3, engine->m_overrideColor);
    } else {
        engine->m_colorOverrideOn = false;
        // With no earlier override the second colour is zeroed too.
        std::fill(engine->m_overrideColor2, engine->m_overrideColor2 + 3, 0u);
    }
}
