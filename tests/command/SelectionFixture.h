// The main screen's selection over a small headless world: crafts of the
// local team 1 and of team 2, a starbase class, a local set-up that makes
// team 1 the player's, and named controls the test sets by hand.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CameraFixture.h"
#include "command/CommandWiring.h"
#include "command/OverView.h"
#include "net/GameSetup.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/CraftServices.h"
#include "ui/UIFramework.h"

class SelectionWorld : public CameraWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\n"},
                {"odf/ships/base.odf", "classLabel = \"craft\"\nis_starbase = 1\n"}};
    }
    void SetUp() override {
        CameraWorld::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the set-up would carry on over a half-built world.
        if (HasFatalFailure()) return;
        GetCraftServices() = CraftServices();
        GetGameObjectServices().localTeamMask = [] { return s_localMask; };
        GetGameObjectServices().localPlayerTeam = [] { return 1; };
        m_transport.CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport.GetGameSetup()->GetDetails();
        // Slot 0 becomes node 10 on team 1 and slot 1 becomes node 11 on team 2, which matches the
        // local player team of 1 given above.
        for (int32_t i = 0; i < 2; ++i) {
            d.m_slots[i].m_type = SetupSlotType::Human;
            d.m_slots[i].m_nodeId = 10 + i;
            d.m_slots[i].m_team = i + 1;
        }
        Transport::SetSessionTransport(&m_transport);
        s_controls.clear();
        // An unknown name is created with value 0, so the lookup never gives null. Map entries
        // keep their address as others are added, so a pointer handed out stays good until the map
        // is cleared, which happens before the screen binds its controls.
        GetUIInputHooks().controlsGetPointer = [](const char* name) -> const int32_t* {
            return &s_controls[name];
        };
        // The screen and its entries in the object model, as the game opens them.
        InstallCommandHooks();
        m_screen = &CreateMainOverview();
        m_screen->BindControls();
    }
    // Undoes the set-up in reverse: the screen is unloaded while the hooks and the world still
    // exist, and the base goes last.
    void TearDown() override {
        m_screen->Unload();
        GetUIInputHooks().controlsGetPointer = nullptr;
        GetCraftServices() = CraftServices();
        CameraWorld::TearDown();
    }
    // Row 3 of the matrix holds the position. A missing class is reported with a non-fatal check
    // and a null result, because a fatal assertion cannot be used in a function that returns a
    // value. The craft is marked visible so that enemies can be selected too.
    Craft* Ship(int32_t team, const Vector3& at = Vector3Zero, const char* file = "ship.odf") {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
        EXPECT_NE(c, nullptr) << file;
        if (!c) return nullptr;
        Craft* craft = static_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
        if (craft) craft->isVisible = 1;
        return craft;
    }
    // Copies the handles in selection order, so a result is not changed by later selecting.
    std::vector<EntityHandle> Selected() const {
        return std::vector<EntityHandle>(m_screen->GetSelectionHandles(),
                                         m_screen->GetSelectionHandles() + m_screen->GetSelectionCount());
    }

    static inline std::map<std::string, int32_t> s_controls;
    OverViewImp* m_screen = nullptr;
};
