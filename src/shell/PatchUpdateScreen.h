// The patch screen: asks the matchmaking service through the matchmaking
// transport whether a newer version exists and, at the player's request,
// downloads it, showing the state in a status text and the progress in a
// load bar. Pushed over the main menu; "Pop" goes back to it.
// Threads: the main thread. State: presentation.
#pragma once

#include <cstdint>

#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

inline constexpr const char kPatchUpdateLayout[] = "patchUpdate.xml";

// Set once the player asked for the update; cleared when the screen builds.
extern bool g_patchDownloadStarted;

// The status value of a state code and progress: the progress for 16, -2
// for 6, -3 for 34, -1 otherwise.
int32_t PatchStatusValue(int32_t state, int32_t progress);

class PatchUpdateDisplay : public DisplayInterface {
public:
    PatchUpdateDisplay();
    ~PatchUpdateDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    int32_t GetPreviousStatus() const { return m_previousStatus; }

private:
    void Show(const char* name, bool shown);
    void SetStatusText(const char* key);
    static constexpr int32_t kNoEnd = -100;
    int32_t m_previousStatus = -1;
    int32_t m_endShown = kNoEnd;  // the end state whose text is up
    bool m_availableShown = false;
};
extern PatchUpdateDisplay* g_pPatchUpdateDisplay;

class PatchUpdateLoopImp : public ShellLoopBase {
public:
    PatchUpdateLoopImp();
    ~PatchUpdateLoopImp() override;
    void Enter() override;
    void Leave() override;
    PatchUpdateDisplay* GetDisplay() const { return m_display; }

private:
    PatchUpdateDisplay* m_display = nullptr;
};

LoopMode* NewPatchUpdateLoop();
