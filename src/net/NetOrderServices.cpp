/*
 * Holds the one services table, built on first use, that short NetLookupLive reads.
 */
#include "net/NetOrderServices.h"

NetOrderServices& GetNetOrderServices() {
    static NetOrderServices s_services;
    return s_services;
}

bool NetLookupLive(uint32_t handle, uint32_t kind, NetEntityInfo& out) {
    return NetLookupLive(GetNetOrderServices(), handle, kind, out);
}
