/*
 * Holds the one table of hooks that its installers and callers share.
 */
#include "rules/InstantActionServices.h"

InstantActionServices& GetInstantActionServices() {
    static InstantActionServices s_services;
    return s_services;
}
