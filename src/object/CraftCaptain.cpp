// The craft's side of its captain: taking one from the team's pool and
// giving it back.
#include <algorithm>

#include "object/Captain.h"
#include "object/Craft.h"

void Craft::SetCaptain(Captain* captain) {
    std::vector<Captain*>& pool = CaptainPoolOf(m_teamIndex);
    if (captain) pool.erase(std::remove(pool.begin(), pool.end(), captain), pool.end());
    if (m_captain && m_captain != captain) {
        // Back in the pool it speaks for nobody: a line still waiting would
        // speak through a craft that is gone.
        m_captain->Reset();
        if (m_teamIndex >= 0) pool.push_back(m_captain);
    }
    m_captain = captain;
    if (captain) captain->SetCraft(this);
}
