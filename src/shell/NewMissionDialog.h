// Shell screens: the front end's loops, the multiplayer front end and the
// debriefing. For now only the factory of the file dialogs lives here.
// Threads: the main thread.
// State: presentation.
#pragma once

class MissionDialog;

// A new MissionDialog_Imp; the caller deletes it.
MissionDialog* NewMissionDialog();
