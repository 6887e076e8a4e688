// Which objects a mode or panel may pick: groups of named rules read from a
// layout's "Include" and "Exclude" elements. Rules of a group must all hold;
// groups are alternatives; an object is accepted when included and not
// excluded.
//
// Main thread only. Presentation state.
#pragma once

#include <memory>
#include <string>
#include <vector>

class GameObject;
class LXMLElement;

class GameObjectFilter {
public:
    struct Rule {
        std::string name;
        std::string value;
    };
    using Group = std::vector<std::unique_ptr<Rule>>;

    GameObjectFilter() = default;
    virtual ~GameObjectFilter() = default;

    // Appends the groups under the element; null does nothing.
    virtual void ReadXml(const LXMLElement* element);
    bool Accepts(const GameObject* object) const;
    void Clear();

    const std::vector<Group>& GetIncludeGroups() const { return m_include; }
    const std::vector<Group>& GetExcludeGroups() const { return m_exclude; }

private:
    static bool RulePasses(const Rule& rule, const GameObject& object);
    static bool GroupPasses(const Group& group, const GameObject& object);

    std::vector<Group> m_include;
    std::vector<Group> m_exclude;
};
