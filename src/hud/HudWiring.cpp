#include "hud/HudWiring.h"

#include "hud/ChatDisplay.h"
#include "hud/InGameChat.h"
#include "net/NetOrderServices.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "rules/GameEvent.h"
#include "rules/GameType.h"
#include "ui/DisplayInterface.h"
#include "ui/TextEntry.h"
#include "world/RenderFrame.h"

void InstallHudHooks() {
    // Every line for the player reaches the chat panel while a game is open.
    GetDisplayManagerHooks().addChatMessage = &AddChatMessage;
    GetGameEventServices().addChatMessage = &AddChatMessage;
    GetNetOrderServices().chatMessage = &AddChatMessage;
    GetGameObjectServices().teamChat = [](int32_t team, const char* text) { AddTeamChatMessage(text, team); };
    GetCraftServices().chatLine = &AddChatLineColored;
    GetGameTypeServices().addChatLine = [](const char* text, const float colour[4]) {
        AddChatLineColored(text, colour[0], colour[1], colour[2]);
    };
    GetTextEntryHooks().hideChatLine = &HideChatLine;
    // The render loop draws the panel after the text entry fields.
    GetWorldRenderHooks().drawChat = [] {
        if (ChatDisplay* panel = GetChatDisplay()) panel->Draw();
    };
}
