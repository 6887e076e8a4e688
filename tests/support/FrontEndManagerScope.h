// The program's front-end game manager for a test: its save folder (where
// "shell.set" is read and written) is a private temporary folder while it
// is open, so no test writes the settings anywhere else.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "services/SaveFolder.h"
#include "shell/FrontEndGameManager.h"

class FrontEndManagerScope {
public:
    // ownFolder false: the test's save folder is already a private one.
    void Open(bool ownFolder = true) {
        if (m_open) return;
        m_ownFolder = ownFolder;
        if (ownFolder) {
            char pattern[] = "/tmp/palisade_shellset_XXXXXX";
            if (!mkdtemp(pattern)) return;
            m_folder = pattern;
            m_oldPath = g_saveFolderPath.c_str();
            g_saveFolderPath.Set(m_folder.c_str());
        }
        OpenFrontEndGameManager();
        m_open = true;
    }
    void Close() {
        if (!m_open) return;
        CloseFrontEndGameManager();
        if (m_ownFolder) {
            g_saveFolderPath.Set(m_oldPath.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
        m_open = false;
    }
    ~FrontEndManagerScope() { Close(); }
    const std::string& Folder() const { return m_folder; }

private:
    bool m_open = false, m_ownFolder = true;
    std::string m_folder, m_oldPath;
};
