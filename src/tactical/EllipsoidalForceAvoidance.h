// The steering kind of avoidance every craft process owns: it predicts the
// craft's and its neighbours' motion a few seconds ahead, records the
// objects whose bounding ellipsoids the craft would meet, and bends the
// chase point away from them while slowing the craft. It acts only while
// the global avoidance switch is set, which nothing sets; it is still built,
// bound, saved and loaded with every craft process.
// Threads: game thread. State: simulation state (saved with its process).
#pragma once

#include <cstdint>
#include <vector>

#include "tactical/AvoidanceInterface.h"

class EllipsoidalForceAvoidance : public AvoidanceInterface {
public:
    static constexpr float kRetest = -666.0f;

    struct Contact {
        Craft* owner = nullptr;
        uint32_t other = 0;  // handle
        float time = 0.0f;   // to collision; kRetest waits for a new test
        float result = 0.0f;
        Vector3 push, second;
        Vector3 ownerPosition, ownerForward, ownerUp;
        Vector3 otherPosition, otherForward, otherUp;
    };

    explicit EllipsoidalForceAvoidance(Craft* owner = nullptr) : AvoidanceInterface(owner) {}

    void BeginUpdate() override {}
    bool ComputeChase(Vector3& chase, const Vector3& desiredChase, const MoveRequest& request) override;
    void EndUpdate() override {}
    void DebugDraw() override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    // One contact per other object: a second one replaces the first.
    void AddContact(const Contact& contact);
    const std::vector<Contact>& GetContacts() const { return contacts; }

    float LastCollisionTimer = 0.0f;

private:
    bool Predict(GameObject& other, Contact& out);

    std::vector<Contact> contacts;
    std::vector<Vector3> m_otherPositions, m_otherForwards, m_ownerPositions, m_ownerForwards;
    std::vector<Vector3> m_otherUps, m_ownerUps;
};
