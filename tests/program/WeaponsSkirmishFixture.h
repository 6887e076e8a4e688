// The starter skirmish with what the program's system open gives the
// weapons: the detection pass with the starter config's sensor range, and
// the weapons' save blocks and hooks.
#pragma once

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "weapons/WeaponsWiring.h"

class WeaponsSkirmishFixture : public StarterSkirmishFixture {
protected:
    void EnterWeaponsSkirmish(const char* prefix) {
        EnterSkirmish(prefix);
        if (HasFatalFailure()) return;
        OpenScanners();
        InstallWeaponHooks();
        m_savedSensorRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
        CloseScanners();
        cfg_baseSensorRange = m_savedSensorRange;
    }
    // The team's crafts of the file.
    static std::vector<Craft*> CraftsOf(int32_t team, const char* odf) {
        std::vector<Craft*> out;
        for (Craft* c : TeamCrafts(team))
            if (std::string(c->GetOdfName()) == odf) out.push_back(c);
        return out;
    }
    float m_savedSensorRange = 0.0f;
};
