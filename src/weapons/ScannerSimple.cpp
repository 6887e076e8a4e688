/*
 * Hands entity and radius to Scanner, keeping both and the team for the getters.
 */
#include "weapons/ScannerSimple.h"

ScannerSimple::ScannerSimple(Entity* entity, float radius, int32_t team)
    : Scanner(false, entity, radius), m_radius(radius), m_entity(entity), m_team(team) {}
