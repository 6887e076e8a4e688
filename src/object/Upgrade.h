// Upgrades: improvements a class offers in its definition file ("upgrade%d"
// lines) and an object installs. Each names a key (the quantity it changes,
// compared without regard to case), a ship system and a value; the handler
// combines every installed upgrade of a key into the upgraded value, and an
// upgrade that names a system recomputes that system's level.
// Threads: main thread. State: simulation state (upgrades change only
// through orders and loads).
#pragma once

#include <cstdint>
#include <vector>

class FileReader;
class FileWriter;
class GameObject;

class Upgrade {
public:
    enum Kind : int32_t { KIND_ADD = 0, KIND_MULT = 1, KIND_SPECIAL = 2, KIND_TOGGLE = 3 };
    static constexpr int32_t kNameChars = 80;
    static constexpr int32_t kNoSystem = 5;

    virtual ~Upgrade() = default;
    // The kind's own fields (the base fields are read by the handler).
    virtual bool Load(FileReader& r);
    virtual bool IsValid() const { return true; }
    // "[Upgrade]" and the base fields.
    virtual bool Save(FileWriter& w) const;
    virtual bool OnInstall(GameObject* owner);
    virtual bool OnRemove(GameObject* owner);
    virtual bool CanInstall(const GameObject* owner) const;
    virtual float Accumulate(float sum) const { return sum; }
    virtual float Combine(float base, float sum) const { return base + sum; }
    virtual float GetIdentity() const { return 0.0f; }
    virtual float GetValue() const { return 0.0f; }

    // A new upgrade of a kind (0 to 3), null for any other.
    static Upgrade* Create(int32_t kind);
    // A copy of kind, names, cost, flag, index, system and value.
    Upgrade* Clone() const;
    bool KeyIs(const char* key) const;
    // The value of add and multiply upgrades; the others keep none.
    virtual void SetValue(float) {}

    char m_keyName[kNameChars] = {};
    char m_realName[kNameChars] = {};
    int32_t m_cost = 0;
    bool m_flag = false;
    int32_t m_upgradeType = KIND_SPECIAL;
    int32_t m_systemType = kNoSystem;
    int32_t m_index = 0;

protected:
    explicit Upgrade(int32_t kind) : m_upgradeType(kind) {}
};

// Adds its value to the sum; installs only while the system stays at or
// below level 2000.
class UpgradeAdd : public Upgrade {
public:
    UpgradeAdd() : Upgrade(KIND_ADD) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    bool OnInstall(GameObject* owner) override;
    bool CanInstall(const GameObject* owner) const override;
    float Accumulate(float sum) const override { return m_value + sum; }
    float GetValue() const override { return m_value; }
    void SetValue(float v) override { m_value = v; }

    float m_value = 0.0f;
};

// Multiplies the base by (1 + the sum of the values).
class UpgradeMult : public Upgrade {
public:
    UpgradeMult() : Upgrade(KIND_MULT) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    float Accumulate(float sum) const override { return m_value + sum; }
    float Combine(float base, float sum) const override { return base * sum; }
    float GetIdentity() const override { return 1.0f; }
    float GetValue() const override { return m_value; }
    void SetValue(float v) override { m_value = v; }

    float m_value = 1.0f;
};

// Special and toggle upgrades change no value: features test for them by key.
class UpgradeSpecial : public Upgrade {
public:
    UpgradeSpecial() : Upgrade(KIND_SPECIAL) {}
};
class UpgradeToggle : public Upgrade {
public:
    UpgradeToggle() : Upgrade(KIND_TOGGLE) {}
};

class UpgradeHandler {
public:
    // owner: the object whose upgrades these are; null for a class's list.
    explicit UpgradeHandler(GameObject* owner) : m_owner(owner) {}
    ~UpgradeHandler() { Clear(); }
    UpgradeHandler(const UpgradeHandler&) = delete;
    UpgradeHandler& operator=(const UpgradeHandler&) = delete;

    // Parses one definition line into a new upgrade with index n; false
    // (nothing added) when the kind word is none of the four.
    bool AddFromDefinition(const char* line, int32_t n);
    float Evaluate(const char* key, float base) const;
    bool InstallByIndices(const std::vector<int32_t>& indices);
    // Takes ownership of the upgrade.
    bool Install(Upgrade* upgrade);
    bool ApplyToSystem(const Upgrade& upgrade, int32_t system);
    // The handler gives up ownership when it is true.
    bool Uninstall(Upgrade* upgrade);
    bool Remove(Upgrade* upgrade);
    bool CollectByKey(const char* key, bool installableOnly, std::vector<Upgrade*>& out) const;
    bool CollectIndices(std::vector<int32_t>& out) const;
    Upgrade* FindByIndex(int32_t n) const;
    float GetTotalCost() const;
    void Clear();

    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    const std::vector<Upgrade*>& GetList() const { return m_list; }
    GameObject* GetOwner() const { return m_owner; }

private:
    std::vector<Upgrade*> m_list;  // owned
    GameObject* m_owner;
};
