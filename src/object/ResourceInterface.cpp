/*
 * Runs the stock of minable resources an object holds, from reading its settings to paying it out
 * and saving it. A definition file becomes a shared record on its first successful lookup, with
 * the base record supplying the defaults; NewInterface then gives an object its own copy of the
 * amounts and lists it globally. Mine draws that copy down and, once a kind runs out, switches it
 * to a trickle. Interfaces hold a plain pointer to their shared record, so the records have to
 * outlive them. Save and Load carry the changing values and find the record again by its id.
 */
#include "object/ResourceInterface.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/AdvisorEvents.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"

// The position of a word is the kind number used to index every amount and rate array, so the
// order must not change. Keys are built from the words, such as amtCrew or CrewTransferRate.
const char* const kResourceKeyWords[kResourceKinds] = {"Crew",  "Officers", "Veridium",
                                                       "Aurex", "Metal",    "Biomatter"};

namespace {

std::vector<ResourceInterface*>& Interfaces() {
    static std::vector<ResourceInterface*> s_list;
    return s_list;
}

// Each loaded record sits behind its own unique_ptr, so the addresses Find hands out stay valid
// while the vector grows.
struct Records {
    ResourceInterfaceClass base;
    std::vector<std::unique_ptr<ResourceInterfaceClass>> loaded;
};
Records& R() {
    static Records s_records;
    return s_records;
}

// The advisor's words for a depleted kind; none for the others.
const char* DepletedEvent(int32_t kind) {
    switch (kind) {
        case 2:
            return "MoonDepleted";
        case 3:
            return "AurexNebulaDepleted";
        case 4:
            return "PlanetDepleted";
        default:
            return nullptr;
    }
}

}  // namespace

// ---- the class record ----

ResourceInterfaceClass::ResourceInterfaceClass() = default;

ResourceInterfaceClass::ResourceInterfaceClass(const ResourceInterfaceClass& base, ParameterDB& file)
    : m_odfId(file.GetOdfId()) {
    file.GetBool("isInfinite", m_isInfinite, base.m_isInfinite);
    for (int32_t k = 0; k < kResourceKinds; ++k) {
        const std::string key = std::string("amt") + kResourceKeyWords[k];
        file.GetFloat(key.c_str(), m_amounts[k], base.m_amounts[k]);
    }
    file.GetFloat("miningRate", m_miningRate, base.m_miningRate);
    file.GetBool("canHaveOrbitalStation", m_canHaveOrbitalStation, base.m_canHaveOrbitalStation);
    file.GetFloat("trickleAmount", m_trickleAmount, base.m_trickleAmount);
    // The fraction defaults to the base's trickle rate over this record's
    // rate, so the trickle itself is inherited.
    const float fraction = m_miningRate != 0.0f ? base.m_trickleRate / m_miningRate : 0.0f;
    // With the base trickle of 2 and a file rate of 20, the default fraction is 2 / 20 = 0.1, and
    // the product below is 2 again. A mining rate of 0 gives fraction 0 instead of a division by
    // zero.
    file.GetFloat("trickleMiningRateFraction", m_trickleMiningRateFraction, fraction);
    bool bad = false;
    for (float v : m_amounts) bad = bad || !std::isfinite(v);
    if (bad || !std::isfinite(m_miningRate) || !std::isfinite(m_trickleAmount) ||
        !std::isfinite(m_trickleMiningRateFraction)) {
        // One bad number drops everything read from the file, the two flags included. The id is
        // put back afterwards because Find matches records by it.
        LWARN("%s: a resource amount or rate is not a number; the built-in values are kept\n",
              file.FileName());
        *this = ResourceInterfaceClass(base);
        m_odfId = file.GetOdfId();
    }
    m_trickleRate = m_trickleMiningRateFraction * m_miningRate;
}

// Searches the built records first and opens the file only when none matches. A file with another
// class label is not stored, so a later lookup opens it again.
ResourceInterfaceClass* ResourceInterfaceClass::Find(OdfId id) {
    if (!id.Get()) return nullptr;
    for (const auto& c : R().loaded)
        if (c->m_odfId.Get() == id.Get()) return c.get();
    ParameterDB file(id);
    char label[32] = "";
    file.GetString("classLabel", label, sizeof(label), "");
    if (strcasecmp(label, "resource") != 0) {
        LWARN("%s is no \"resource\" record; its object holds no resources\n", file.FileName());
        return nullptr;
    }
    R().loaded.push_back(std::make_unique<ResourceInterfaceClass>(R().base, file));
    return R().loaded.back().get();
}

ResourceInterfaceClass* ResourceInterfaceClass::Find(const char* fileName) {
    if (!fileName || !fileName[0]) return nullptr;
    OdfId id;
    if (!id.SetName(fileName)) {
        LWARN("The resource record %s is not found\n", fileName);
        return nullptr;
    }
    return Find(id);
}

// Pointers returned by Find, and the m_class of interfaces made from them, end here; the base
// record stays.
void ResourceInterfaceClass::ReleaseAll() { R().loaded.clear(); }

// The caller owns the returned object.
ResourceInterface* ResourceInterfaceClass::NewInterface(GameObject& owner) {
    return new ResourceInterface(*this, owner);
}

// ---- the interface ----

ResourceInterface::ResourceInterface(ResourceInterfaceClass& resourceClass, GameObject& owner)
    : m_class(&resourceClass), m_owner(&owner), m_infinite(resourceClass.m_isInfinite) {
    // The amounts are copied because mining lowers them per object, while the record is shared by
    // all objects of that definition.
    std::copy(std::begin(resourceClass.m_amounts), std::end(resourceClass.m_amounts), m_amounts);
    m_handles[0] = owner.GetHandle();
    Interfaces().push_back(this);
}

ResourceInterface::~ResourceInterface() {
    std::vector<ResourceInterface*>& all = Interfaces();
    // Removing with the order kept matters, since the list is in creation order.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const std::vector<ResourceInterface*>& ResourceInterface::GetAll() { return Interfaces(); }

// A mined-out kind counts with its trickle amount, so at the default of -1 it lowers the sum by 1.
float ResourceInterface::GetTotal() const {
    float total = 0.0f;
    for (float v : m_amounts) total += v;
    return total;
}

void ResourceInterface::Update(float) { (void)HandleToLiveGameObject(m_handles[0]); }

float ResourceInterface::Mine(float dt, float rateFactor, float room, int32_t kind) {
    if (kind < 0 || kind >= kResourceKinds) return 0.0f;
    // Call site: the set-up's infinite-resources flag (the game set-up has
    // none yet).
    const bool infinite = m_infinite;
    float& amount = m_amounts[kind];
    // Exactly 0 means a finite source has nothing of this kind, not even a trickle. A mined-out
    // kind is told apart by holding the trickle amount, -1 by default.
    if (!infinite && amount == 0.0f) return 0.0f;
    if (room < 0.0f) return 0.0f;
    const ResourceInterfaceClass& c = *m_class;
    // At or below the trickle amount the stock no longer falls: it is pinned there and each call
    // pays the trickle rate. By default that is 2 per unit of dt at factor 1.
    if (amount <= c.m_trickleAmount) {
        amount = c.m_trickleAmount;
        return c.m_trickleRate * dt * rateFactor;
    }
    float take = std::min(c.m_miningRate * rateFactor * dt, room);
    if (infinite) return take;
    // With 5 left, rate 10, dt 1, factor 1 and ample room, the take is 10 cut to 5. The stock
    // reaches 0, is announced and set to -1, and the next call pays the trickle of 2.
    take = std::min(take, amount);
    amount -= take;
    if (amount <= 0.0f || amount < c.m_trickleAmount) {
        GameObject* at = HandleToLiveGameObject(m_handles[0]);
        if (!at) at = HandleToLiveGameObject(m_handles[1]);
        // Presentation: the advisor's words draw nothing from the lockstep.
        if (at)
            if (const char* event = DepletedEvent(kind))
                AudioOverlayPlayEventAt(AdvisorEventNumber(event), at, nullptr);
        // Storing the trickle amount sends later calls out through the returns above, so the
        // depletion is announced once.
        amount = c.m_trickleAmount;
    }
    return take;
}

bool ResourceInterface::Save(FileWriter& w) const {
    bool ok = true;
    if (w.IsSavedGame()) {
        // Each write stands before "&& ok", so a failed one does not skip those after it. The
        // order must match the reads in Load.
        ok = m_class->m_odfId.Save(w, "PrjID");
        ok = FileWriteInt(w, int32_t(m_owner->GetHandle()), "undef_int") && ok;
        ok = FileWriteInt(w, int32_t(m_handles[0]), "undef_int") && ok;
        ok = FileWriteInt(w, int32_t(m_handles[1]), "undef_int") && ok;
        ok = FileWriteInt(w, m_value, "undef_int") && ok;
        ok = FileWriteBool(w, m_infinite, "undef_bool") && ok;
    }
    for (float v : m_amounts) ok = FileWriteFloat(w, v, "undef_float") && ok;
    return ok;
}

// Everything is read into locals and checked before the object changes, so a refused record leaves
// it as it was. Outside a saved game the class, handles, value and infinite flag are kept.
bool ResourceInterface::Load(FileReader& r) {
    ResourceInterfaceClass* c = m_class;
    int32_t owner = 0, first = 0, second = 0, value = 0;
    bool infinite = m_infinite;
    if (r.IsSavedGame()) {
        OdfId id;
        if (!id.Load(r) || !FileReadInt(r, owner) || !FileReadInt(r, first) || !FileReadInt(r, second) ||
            !FileReadInt(r, value) || !FileReadBool(r, infinite))
            return false;
        c = ResourceInterfaceClass::Find(id);
        if (!c) {
            LERROR("ResourceInterface::Load(): the resource record %u of %s is unknown: refused\n",
                   unsigned(id.Get()), m_owner->GetOdfName() ? m_owner->GetOdfName() : "?");
            return false;
        }
    }
    float amounts[kResourceKinds];
    // Files of 2153 and older hold the amounts only in a saved game.
    const bool amountsHere = r.IsSavedGame() || r.GetVersion() > 2153;
    if (amountsHere) {
        for (float& v : amounts)
            if (!FileReadFloat(r, v)) return false;
        for (float v : amounts)
            if (!std::isfinite(v)) {
                LERROR("ResourceInterface::Load(): an amount of %s is not finite: refused\n",
                       m_owner->GetOdfName() ? m_owner->GetOdfName() : "?");
                return false;
            }
        std::copy(std::begin(amounts), std::end(amounts), m_amounts);
    }
    // Nothing can fail from here on, so the class and the saved values change together.
    m_class = c;
    if (r.IsSavedGame()) {
        m_handles[0] = EntityHandle(first);
        m_handles[1] = EntityHandle(second);
        m_value = value;
        m_infinite = infinite;
        (void)owner;  // the owner is the object reading the record
    }
    return true;
}

// ---- transfer rates ----

void ResourceTransferRates::Read(ParameterDB& file) {
    for (int32_t k = 0; k < kResourceKinds; ++k) {
        const std::string word = kResourceKeyWords[k];
        file.GetFloat((word + "ConversionRate").c_str(), conversion[k], 0.0f);
        file.GetFloat((word + "TransferRate").c_str(), transfer[k], 0.0f);
        // A rate that is not finite becomes 0, which FirstMineable treats as not transferable.
        if (!std::isfinite(conversion[k])) conversion[k] = 0.0f;
        if (!std::isfinite(transfer[k])) transfer[k] = 0.0f;
    }
}

// Lower kind numbers win. A kind pinned at a trickle amount of -1 is not above 0, so it is passed
// over.
int32_t ResourceTransferRates::FirstMineable(const ResourceInterface& source) const {
    for (int32_t k = 0; k < kResourceKinds; ++k)
        if (transfer[k] > 0.0f && source.GetAmount(k) > 0.0f) return k;
    return kResourceKinds;
}
