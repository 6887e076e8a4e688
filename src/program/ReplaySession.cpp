/*
 * Opens a replay file as the session transport and answers the questions the program asks about
 * it. No state is kept here: each question looks up the current session transport again and tests
 * whether it is a replay, so the answers change with the session.
 */
#include "program/ReplaySession.h"

#include <new>

#include "core/LLog.h"
#include "net/SaveGameFile.h"
#include "net/TransportReplay.h"

namespace {

TransportReplay* SessionReplay() { return dynamic_cast<TransportReplay*>(Transport::GetSessionTransport()); }

}  // namespace

bool IsReplayFile(const char* path) {
    if (!path || !*path) return false;
    const SaveGameFile header(path, true);
    return header.m_isReplay;
}

bool OpenReplaySession(const char* path) {
    DestroyTransport(TRANSPORT_SESSION);
    TransportReplay* transport = new (std::nothrow) TransportReplay();
    if (!transport) return false;
    // Until the session takes it over below, the transport belongs to this function and is deleted
    // when the file is refused.
    if (!transport->Open(path)) {
        delete transport;
        return false;
    }
    Transport::SetSessionTransport(transport);
    transport->StartGame();
    return true;
}

FileReader* GetReplayChapterReader() {
    TransportReplay* replay = SessionReplay();
    return replay ? replay->GetChapterReader() : nullptr;
}

bool IsSessionReplayOutOfSync() {
    const TransportReplay* replay = SessionReplay();
    return replay && replay->IsOutOfSync();
}

bool IsSessionReplay() { return SessionReplay() != nullptr; }

int32_t GetFinishedReplayExitCode() {
    const TransportReplay* replay = SessionReplay();
    if (!replay || !replay->IsFinished()) return -1;
    return replay->IsOutOfSync() ? kExitReplayOutOfSync : 0;
}
