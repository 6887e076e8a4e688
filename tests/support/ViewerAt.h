// Places the graphics engine's viewer at a point for the life of the
// object (the debris aims at it), then takes the provider away again.
#pragma once

#include "core/Vector3.h"
#include "render/Quarn3D_GraphicsEngine.h"

class ViewerAt {
public:
    explicit ViewerAt(const Vector3& at) {
        s_at = at;
        Quarn3D_GraphicsEngine::SetViewerPositionProvider([] { return s_at; });
    }
    ~ViewerAt() { Quarn3D_GraphicsEngine::SetViewerPositionProvider(nullptr); }
    ViewerAt(const ViewerAt&) = delete;
    ViewerAt& operator=(const ViewerAt&) = delete;

private:
    static inline Vector3 s_at;
};
