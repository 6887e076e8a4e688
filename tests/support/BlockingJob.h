// A scheduler job that holds its worker until released, so a test can
// queue work behind it and look at the queue.
#pragma once

#include <atomic>

#include "platform/PlatTime.h"
#include "services/AsynchScheduler.h"

class BlockingJob : public AsynchRequest {
public:
    void Run(float) override {
        started = true;
        while (!release) plat::Sleep(1);
    }
    void End() override { finished = true; }
    std::atomic<bool> started{false}, release{false}, finished{false};
};
