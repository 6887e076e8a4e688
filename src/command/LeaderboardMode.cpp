/*
 * Lets the base mode update only while this mode is active, and ties each menu mode's element name
 * to a function that builds its class.
 */
#include "command/LeaderboardMode.h"

#include "command/ContextMenu.h"
#include "command/OptionsMode.h"
#include "command/SpecialsControlMode.h"
#include "command/ThrottleControlMode.h"
#include "services/NamedId.h"
#include "ui/InterfaceUtil.h"

LeaderboardMode::LeaderboardMode(StandardContainer* parent) : UIMode(parent) {}

// A null element is ignored here, so the base reader receives only real elements.
void LeaderboardMode::ReadProperties(const LXMLElement* element) {
    if (element) UIMode::ReadProperties(element);
}

void LeaderboardMode::Update(float dt) {
    if (IsActive()) UIMode::Update(dt);
}

namespace {

// Each instantiation gives the factory a plain function with one common signature, whatever class
// it builds; the object comes from new and is handed over as a raw pointer.
template <class T>
StandardComponent* Make(StandardContainer* parent) {
    return new T(parent);
}

}  // namespace

void RegisterMenuModeElements() {
    RegisterElementMaker("OptionsMode", Make<OptionsMode>);
    RegisterElementMaker("ThrottleControlMode", Make<ThrottleControlMode>);
    RegisterElementMaker("TutorialMode", Make<TutorialMode>);
    RegisterElementMaker("SpecialsControlMode", Make<SpecialsControlMode>);
    RegisterElementMaker("ContextMenu", Make<ContextMenu>);
    RegisterElementMaker("LeaderboardMode", Make<LeaderboardMode>);
    // No mode handles a row choice: it travels on like any other event.
    MessageId row("LEADERBOARD_SELECT_ROW");
    (void)row;
}
