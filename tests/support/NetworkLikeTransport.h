// A transport that counts as a network session and does nothing else: for
// tests of code that behaves differently in multiplayer.
#pragma once

#include <cstdint>

#include "net/Transport.h"

class NetworkLikeTransport : public Transport {
public:
    bool IsSinglePlayerMission() const override { return false; }
    bool IsRoundDue() override { return false; }
    void OpenGameLoop(TransportFrameSteps&) override {}
    void RunCycle(TransportFrameSteps&) override {}
    void CloseGameLoop() override {}
    void OnNodeQuit(int32_t) override {}
    void SetNodeChecksum(uint32_t, int32_t) override {}
};
