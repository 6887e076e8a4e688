// Registers every flexible order for one test and puts the factory back as
// it was afterwards, so the other suites of the binary see it unchanged.
#pragma once

#include "net/NetOrder.h"
#include "net/NetOrderTypes.h"

class NetOrderFactoryScope {
public:
    NetOrderFactoryScope() {
        for (int type = 0; type <= NETORDER_LAST_FLEXIBLE; ++type)
            m_saved[type] = NetOrderFactory::Find(uint8_t(type));
        RegisterFlexibleNetOrders();
    }
    ~NetOrderFactoryScope() {
        for (int type = NETORDER_FIRST_FLEXIBLE; type <= NETORDER_LAST_FLEXIBLE; ++type)
            NetOrderFactory::Register(uint8_t(type), m_saved[type]);
    }
    NetOrderFactoryScope(const NetOrderFactoryScope&) = delete;
    NetOrderFactoryScope& operator=(const NetOrderFactoryScope&) = delete;

private:
    NetOrderMaker m_saved[NETORDER_LAST_FLEXIBLE + 1] = {};
};
