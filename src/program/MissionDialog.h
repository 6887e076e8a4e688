// The file dialogs for maps and saved games: the scenario editor and the
// save commands ask the player for a file name through them. MissionDialog
// is the interface; MissionDialog_Imp draws the platform's in-game file
// chooser. The shell makes the object (NewMissionDialog); SaveMapAs reaches
// the map save dialog through SaveGameServices::mapSaveDialog.
//
// Threads: the thread that owns the graphics device.
// State: presentation; a chosen name only reaches the game as a path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatWindow.h"

// The buffer of both dialogs: the start name in, the choice out.
constexpr int kMissionDialogBufferChars = 260;

class MissionDialog {
public:
    virtual ~MissionDialog() = default;
    // buffer holds kMissionDialogBufferChars characters. After the dialog
    // (also when cancelled) it holds the bare file name; a map gets "sol\" in
    // front. True when the player confirmed.
    virtual bool SaveDialog(char* buffer, bool savedGame) = 0;
    // The same for opening; the name stays bare.
    virtual bool OpenDialog(char* buffer, bool savedGame) = 0;
};

class MissionDialog_Imp : public MissionDialog {
public:
    // The owner window is the graphics engine's window.
    MissionDialog_Imp();
    bool SaveDialog(char* buffer, bool savedGame) override;
    bool OpenDialog(char* buffer, bool savedGame) override;

    // The dialog record filled at construction.
    struct Record {
        plat::WindowHandle owner = nullptr;
        int32_t fileChars = kMissionDialogBufferChars;
        int32_t titleChars = 512;
    };
    const Record& GetRecord() const { return m_record; }

    // Where a starting folder of the table lies: "save" is the save folder,
    // the others lie in the data folder (the working directory).
    static std::string FolderPath(const char* folder);

private:
    bool Run(char* buffer, bool save, bool savedGame);

    Record m_record;
};

// The map save dialog for SaveGameServices::mapSaveDialog (size must be at
// least kMissionDialogBufferChars).
bool MapSaveDialog(char* buffer, int size);
// Installs it in SaveGameServices.
void InstallMissionDialog();
