// The modes' command event: the one entry of layouts into the dispatcher.
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/UIMode.h"
#include "object/GameObject.h"
#include "ui/UIEvent.h"

bool UIMode::OnAICommand(UIEvent* event) {
    // The layout's event stays as written: the copy takes the highlight.
    UIEvent copy(event->GetParameters());
    copy.SetType(event->GetType());
    int object = 0;
    if (!copy.GetInt(object, "object"))
        if (GameObject* highlight = GetTargetHighlightObject())
            copy.SetInt(int(highlight->GetHandle()), "object");
    return DispatchUICommand(&copy);
}
