/*
 * Keeps one shared hook table, constructed on the first call.
 */
#include "object/GameObjectServices.h"

GameObjectServices& GetGameObjectServices() {
    static GameObjectServices s_services;
    return s_services;
}
