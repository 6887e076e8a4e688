/*
 * Hands out the process's single hook table, made on the first call and never deleted.
 */
#include "scene/Quarn3D_MeshServices.h"

Quarn3D_MeshServices& Quarn3D_GetMeshServices() {
    static Quarn3D_MeshServices* services = new Quarn3D_MeshServices;
    return *services;
}
