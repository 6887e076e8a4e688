// Small helpers of the interface tests: documents parsed from text, a
// component that records what reaches it, and the shared state reset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/LXML.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

inline std::unique_ptr<LXMLDocument> ParseXml(const char* text) {
    auto document = std::make_unique<LXMLDocument>();
    document->Parse(text);
    return document;
}

// Records the type name of every event that reaches its entry.
class RecordingContainer : public StandardContainer {
public:
    explicit RecordingContainer(StandardContainer* parent = nullptr) : StandardContainer(parent) {}
    bool HandleEvent(UIEvent* event) override {
        seen.push_back(event->GetType().GetName());
        return StandardContainer::HandleEvent(event);
    }
    std::vector<std::string> seen;
};

class FocusableComponent : public StandardComponent {
public:
    explicit FocusableComponent(StandardContainer* parent) : StandardComponent(parent) {}
    bool IsFocusable() override { return true; }
    bool IsEnabled() override { return enabled; }
    bool enabled = true;
};

inline void ResetUIState() {
    UIFrameworkState& s = GetUIFrameworkState();
    s.screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
    s.cursorX = s.cursorY = s.previousCursorX = s.previousCursorY = s.mouseX = s.mouseY = 0;
    s.highlightOwner = nullptr;
    s.cursorContainer = nullptr;
    s.captureDisplay = nullptr;
    s.tooltipContainer = nullptr;
}
