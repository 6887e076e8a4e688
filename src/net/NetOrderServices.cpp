#include "net/NetOrderServices.h"

NetOrderServices& GetNetOrderServices() {
    static NetOrderServices s_services;
    return s_services;
}

bool NetLookupLive(uint32_t handle, uint32_t kind, NetEntityInfo& out) {
    out = NetEntityInfo();
    const NetOrderServices& services = GetNetOrderServices();
    if (handle == 0 || !services.lookup || !services.lookup(handle, out)) return false;
    return !out.dead && (out.kind & kind) == kind;
}
