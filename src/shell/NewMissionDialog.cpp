/*
 * Creates the concrete dialog, so callers need only the MissionDialog type.
 */
#include "shell/NewMissionDialog.h"

#include "program/MissionDialog.h"

MissionDialog* NewMissionDialog() { return new MissionDialog_Imp; }
