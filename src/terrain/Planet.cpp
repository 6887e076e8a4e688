/*
 * Runs planets as producers that turn in place, change owner when ships stay in orbit, and lose
 * population instead of hull. The class half reads radius, spin and the colonize choices from a
 * parameter file; the planet half draws on them in its simulation step, its buttons and its
 * drawing. Simulate() turns the planet and, unless the class is a lens flare source, lets
 * CaptureStep() run the per-team timers down from the orbiter list; the drawing code reads the
 * same timers. Ownership changes also refresh race, overlay and icon in SetTeam(). Planets enter
 * one shared list when built and leave it when destroyed, and the static searches at the end walk
 * that list. Save() and Load() must keep the same field order.
 */
#include "terrain/Planet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "scene/Quarn3D_Color.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/AdvisorEvents.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_LensFlare.h"
#include "services/CampaignState.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "terrain/DebriefingData.h"
#include "terrain/PlanetBattleLog.h"
#include "terrain/PlanetInstance.h"
#include "terrain/TerrainServices.h"

// The value a team's timer starts over from. One ship drains it by cfg_planetCaptureRate per unit
// of dt, so 100 at a rate of 0.5 lasts one ship 200 and two ships of the same team 100.
// PlanetCaptureFill() also divides by it, so it has to stay above 0.
float cfg_planetCaptureTime = 100.0f;
float cfg_planetCaptureRate = 0.5f;
// Paid to the team that takes a planet and taken from the team that loses it, in the planet
// conquest game type only.
float cfg_planetCaptureCommandPoints = 5000.0f;
float cfg_planetCaptureProgressIconScale = 1.0f;
// Multiplies the planet's bounding sphere: a radius of 500 gives a suppression radius of 1000.
float cfg_PLANET_WARP_SUPPRESSION_RADIUS_MULTIPLIER = 2.0f;
int cfg_ContinuouslyDisplayPlanetCaptureEffect = 1;
float cfg_PlanetCaptureEffectSpeed = 0.1f;
static float cfg_PLANET_CAPTURE_TIME_ADJUSTMENT = 120.0f;  // registered; nothing reads it
static float g_iconRadius = 500.0f;                        // registered; nothing reads it
static float g_planetIconPadding = 100.0f;                 // registered; nothing reads it

static const char kConfigPath[] = "Game Object/Craft/Planet";
// Each registrar takes the address of its variable and repeats the starting value, so a changed
// default has to be changed in both places.
static LConfigValue::Registrar s_reg1("cfg_planetCaptureTime", kConfigPath, &cfg_planetCaptureTime, 100.0f,
                                      true);
static LConfigValue::Registrar s_reg2("cfg_planetCaptureRate", kConfigPath, &cfg_planetCaptureRate, 0.5f,
                                      true);
static LConfigValue::Registrar s_reg3("cfg_planetCaptureCommandPoints", kConfigPath,
                                      &cfg_planetCaptureCommandPoints, 5000.0f, true);
static LConfigValue::Registrar s_reg4("cfg_planetCaptureProgressIconScale", kConfigPath,
                                      &cfg_planetCaptureProgressIconScale, 1.0f, true);
static LConfigValue::Registrar s_reg5("cfg_PLANET_WARP_SUPPRESSION_RADIUS_MULTIPLIER", kConfigPath,
                                      &cfg_PLANET_WARP_SUPPRESSION_RADIUS_MULTIPLIER, 2.0f, true);
static LConfigValue::Registrar s_reg6("cfg_ContinuouslyDisplayPlanetCaptureEffect", kConfigPath,
                                      &cfg_ContinuouslyDisplayPlanetCaptureEffect, 1, true);
static LConfigValue::Registrar s_reg7("cfg_PlanetCaptureEffectSpeed", kConfigPath,
                                      &cfg_PlanetCaptureEffectSpeed, 0.1f, true);
static LConfigValue::Registrar s_reg8("cfg_PLANET_CAPTURE_TIME_ADJUSTMENT", kConfigPath,
                                      &cfg_PLANET_CAPTURE_TIME_ADJUSTMENT, 120.0f, true);
static LConfigValue::Registrar s_reg9("g_iconRadius", kConfigPath, &g_iconRadius, 500.0f, true);
static LConfigValue::Registrar s_reg10("g_planetIconPadding", kConfigPath, &g_planetIconPadding, 100.0f,
                                       true);

// Built on first use, so no caller depends on the order of static initialisation. The hooks in it
// may be unset: the code here tests each one before calling it.
TerrainServices& GetTerrainServices() {
    static TerrainServices s_services;
    return s_services;
}

namespace {

// The one list behind GetPlanetList(), the counts and the searches. It holds plain pointers and
// owns nothing; the constructor adds and the destructor removes.
std::vector<Planet*>& PlanetList() {
    static std::vector<Planet*> s_list;
    return s_list;
}

// False as well when there is no world transport or no game setup yet, so the conquest rules stay
// off until both exist.
bool IsPlanetConquer() {
    const Transport* t = Transport::GetWorldTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return setup && setup->GetGameType() == GAMETYPE_PLANETCONQUER;
}

CampaignState* TeamCampaignState(int32_t team) {
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetTeamCampaignState(team) : nullptr;
}

void PlayEventAt(const char* name, const GameObject& at) {
    AudioOverlayPlayEventAt(AdvisorEventNumber(name), &at, nullptr);
}

}  // namespace

// --- the class ---

const char* const PlanetClass::kPopulationNames[5] = {"Unpopulated", "Sparse", "Light", "Medium", "Heavy"};

PlanetClass::PlanetClass() { m_signature = kSignature; }

// Values come from the file over a copy of the base class. A population name that matches none of
// the five, in any letter case, leaves the base's level in place.
PlanetClass::PlanetClass(const PlanetClass& base, ParameterDB& file) : ProducerClass(base, file) {
    m_signature = kSignature;
    char population[32] = "";
    file.GetString("maxPopulation", population, sizeof(population), "unpopulated");
    m_maxPopulation = base.m_maxPopulation;
    for (int32_t i = 0; i < 5; ++i)
        if (strcasecmp(population, kPopulationNames[i]) == 0) m_maxPopulation = i;
    file.GetBool("isColonizable", m_isColonizable, true);
    file.GetFloat("rotationSpeed", m_rotationSpeed, 0.07f);
    file.GetFloat("civilianPopulationModifier", m_civilianPopulationModifier, 1.0f);
    file.GetFloat("relativeAtmosphereSpeed", m_relativeAtmosphereSpeed, 0.55f);
    file.GetFloat("groundDistance", m_groundDistance, 3.0f);
    file.GetFloat("turbulence", m_turbulence, 1.0f);
    file.GetBool("isLensFlareSource", m_isLensFlareSource, false);
    // The speed goes into the planet's matrix on every step and into its angular velocity, so one
    // value that is not finite would spoil the transform for good.
    if (!std::isfinite(m_rotationSpeed)) {
        LWARN("%s: \"rotationSpeed\" is not a number; 0.07 taken\n", file.FileName());
        m_rotationSpeed = 0.07f;
    }
    // The base's table goes in first: a race slot whose key is missing or whose list is empty then
    // keeps the inherited row, while a slot with a list is overwritten for every era.
    std::memcpy(m_colonizeBuildClass, base.m_colonizeBuildClass, sizeof(m_colonizeBuildClass));
    for (int32_t slot = 0; slot < kColonizeRaceSlots; ++slot) {
        char key[32];
        std::snprintf(key, sizeof(key), "colonizeBuildClass%d", int(slot));
        std::vector<std::string> names;
        if (!file.GetStringList(key, names) || names.empty()) continue;
        if (names.size() > size_t(kEras))
            LWARN("%s: \"%s\" names %d classes; the first %d are kept\n", file.FileName(), key,
                  int(names.size()), kEras);
        // Declared outside the era loop so that a short list repeats its last entry: with names A
        // and B, era 0 gets A, and era 1 and those after it get B. An empty name or a class that
        // is not a craft sets null, which carries on in the same way until the next name.
        GameObjectClass* c = nullptr;
        for (int32_t era = 0; era < kEras; ++era) {
            if (size_t(era) < names.size()) {
                c = names[size_t(era)].empty()
                        ? nullptr
                        : GameObjectClass::BuildRuntimeClassByName(names[size_t(era)].c_str());
                if (c && !c->IsCraftClass()) {
                    LWARN("%s: \"%s\" names %s, not a craft; no button\n", file.FileName(), key,
                          names[size_t(era)].c_str());
                    c = nullptr;
                }
            }
            m_colonizeBuildClass[slot][era] = c;
        }
    }
}

// Picks the row by the planet's race and the column by the owning team's era. Without a race, or
// with a slot outside the table, there is no class; without an owning team, era 0 is used. Callers
// must be ready for null.
GameObjectClass* PlanetClass::GetColonizeBuildClass(const Planet& planet) const {
    const Race* race = planet.m_race;
    const int32_t slot = race ? race->instantActionSlot : -1;
    if (slot < 0 || slot >= kColonizeRaceSlots) return nullptr;
    // An empty row asks no era (the era query warns without a timeline).
    bool any = false;
    for (GameObjectClass* c : m_colonizeBuildClass[slot]) any = any || c;
    if (!any) return nullptr;
    const int32_t team = planet.GetTeam();
    const Team* owner = TeamsExist() && team >= 0 && team < kTeamTableSize ? ::GetTeam(team) : nullptr;
    const int32_t era = owner ? owner->GetEra() : 0;
    return era >= 0 && era < kEras ? m_colonizeBuildClass[slot][era] : nullptr;
}

ObjectClass* PlanetClass::DeriveFromOdf(ParameterDB& file) { return new PlanetClass(*this, file); }

const NamedId* PlanetClass::GetType() const {
    return NamedIdRegister("PlanetClass", ProducerClass::GetType());
}

GameObject* PlanetClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Planet>(*this, outsideLockstep);
}

void PlanetClass::LoadModel(ParameterDB& file) {
    // The sphere is simulation input, so it never waits on a device.
    file.GetFloat("radius", m_planetRadius, 0.0f);
    // Zero is allowed, but a negative or non-finite radius would reach the bounding sphere, and
    // from there the hit tests and the planner. The check stands before the model is built because
    // the builder is given the radius.
    if (!std::isfinite(m_planetRadius) || m_planetRadius < 0.0f) {
        LWARN("%s: \"radius\" must be a number of 0 or more; 0 taken\n", file.FileName());
        m_planetRadius = 0.0f;
    }
    // The drawn model: the world's planet geometry, with an engine only.
    if (GetTerrainServices().buildPlanetModel)
        m_model = GetTerrainServices().buildPlanetModel(file, m_planetRadius);
}

// Scales the planet's diameter by the longer side of the map. With a map 20000 long, a radius of
// 500 and 200 pixels, the icon is 200 * 2 * 500 / 20000 = 10. With no map box, a map of no extent
// or a radius of 0, the class's fixed size is used.
float PlanetClass::GetMapIconSize(float pixels) const {
    Vector3 lo, hi;
    const GameObjectServices& s = GetGameObjectServices();
    if (!s.mapBox || !s.mapBox(lo, hi)) return static_cast<float>(m_mapSize);
    const float extent = std::max(hi.x - lo.x, hi.z - lo.z);
    return extent > 0.0f && m_planetRadius > 0.0f ? pixels * 2.0f * m_planetRadius / extent
                                                  : static_cast<float>(m_mapSize);
}

void PlanetClass::FitEllipsoid() {
    // The floor keeps 1 / r finite. A planet of radius 0 gets an ellipsoid of 0.01 with an inverse
    // scale of 100, while its sphere below keeps the true 0. The radius must have been read by
    // LoadModel() before this runs.
    const float r = std::max(m_planetRadius, 0.01f);
    m_ellipsoid = Matrix34Identity;
    m_ellipsoidInverse = Matrix34Identity;
    for (int i = 0; i < 3; ++i) {
        m_ellipsoid.m[i][i] = r;
        m_ellipsoidInverse.m[i][i] = 1.0f / r;
    }
    m_sphere.centre = Vector3Zero;
    m_sphere.radius = m_planetRadius;
}

// --- the planet ---

Planet::Planet(PlanetClass& planetClass, bool outsideLockstep) : Producer(planetClass, outsideLockstep) {
    // The angular velocity about the vertical axis, from two lockstep draws
    // (a loaded game's saved motion replaces it). Only orbits read it: the
    // planet's own step turns it by the class's rotation speed, and a planet
    // has no flight model to turn it by this a second time.
    if (g_syncRandom) {
        // Varies the class's speed around its set value: a draw of 0.5 with a speed of 0.07 gives
        // 1.15 * 0.07 = 0.0805. The second draw is made whatever the first one gave, so a planet
        // always takes two numbers from the synchronised generator; a draw skipped on one machine
        // would shift all later ones there.
        float spin = (g_syncRandom->RandSigned() * 0.3f + 1.0f) * planetClass.m_rotationSpeed;
        if (g_syncRandom->RandScaled(1.0f) < cfgPLANET_REVERSE_ROT_CHANCE) spin = -spin;
        m_omega = Vector3(0.0f, spin, 0.0f);
        // Kept apart from m_omega so that Load() can put the drawn spin back after a map's record
        // has been read.
        m_drawnSpin = spin;
    }
    PlanetList().push_back(this);
    GetBattleLog();
}

// Makes the log when it is first asked for, so Save() and Load() can use the result without a null
// test. The planet owns the log and deletes it in its destructor; the log is also handed the
// address of the pointer that holds it.
PlanetBattleLog* Planet::GetBattleLog() {
    if (!m_battleLog) {
        m_battleLog = new PlanetBattleLog(GetName() ? GetName() : "");
        m_battleLog->SetHolder(&m_battleLog);
    }
    return m_battleLog;
}

Planet::~Planet() {
    delete m_battleLog;
    auto& list = PlanetList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The flare is found by the owner pointer stored at registration, not by m_instance, so the
    // match holds even if the instance has changed since.
    if (m_flareRegistered) {
        std::vector<Quarn3D_LensFlareSource>& flares = Quarn3D_GetLensFlareSources();
        Quarn3D_LensFlareSource key;
        key.SetOwner(m_flareOwner);
        flares.erase(std::remove_if(flares.begin(), flares.end(),
                                    [&](const Quarn3D_LensFlareSource& f) {
                                        return Quarn3D_LensFlareSource::SameOwner(f, key);
                                    }),
                     flares.end());
    }
}

// The base runs first so that the flare is placed at the new position. A planet registers one
// flare at most; if there is no instance yet, nothing is recorded and a later call can still
// register it.
void Planet::InitTransform(const Matrix34& transform) {
    Producer::InitTransform(transform);
    if (!IsLensFlareSource() || m_flareRegistered || !m_instance) return;
    Quarn3D_LensFlareSource flare;
    flare.Init(GetTransformPosition(), GetPlanetClass().m_planetRadius, m_instance);
    Quarn3D_GetLensFlareSources().push_back(flare);
    m_flareOwner = m_instance;
    m_flareRegistered = true;
}

const NamedId* Planet::GetType() const { return NamedIdRegister("Planet", Producer::GetType()); }

// The placement record is made once and kept if Build() runs again. Population starts at 0, which
// also sets the crew limit to 0 until Colonize() or Load() gives a real figure.
void Planet::Build() {
    Producer::Build();
    if (!m_pBuildPlacement) m_pBuildPlacement = new BuildPlacement();
    SetPopulation(0.0f);
    if (PlanetInstance* instance = dynamic_cast<PlanetInstance*>(m_instance))
        instance->m_planet = GetHandle();
}

// Build(), Simulate() and SetTeam() look for this type with dynamic_cast and skip their visual
// work when the instance is missing or of another type.
Quarn3D_Instance* Planet::CreateRenderInstance() { return new PlanetInstance(); }

float Planet::GetWarpSuppressionRadius() const {
    return m_sphere.radius * cfg_PLANET_WARP_SUPPRESSION_RADIUS_MULTIPLIER;
}

Matrix34 Planet::GetBuildMatrix() const {
    return m_pBuildPlacement ? m_pBuildPlacement->buildMatrix : Producer::GetBuildMatrix();
}

// Sets the population together with what follows from it: the level, the crew limit and the crew,
// which is cut down to the new limit. Change the population through here, or these drift apart.
// The tests run upwards, so the three thresholds must be in rising order.
void Planet::SetPopulation(float population) {
    m_civilianPopulation = population;
    if (population < 1.0f)
        m_populationLevel = 0;
    else if (population < float(cfgPOP_LIGHT))
        m_populationLevel = 1;
    else if (population < float(cfgPOP_MEDIUM))
        m_populationLevel = 2;
    else if (population < float(cfgPOP_HEAVY))
        m_populationLevel = 3;
    else
        m_populationLevel = 4;
    static const float kCrew[5] = {100.0f, 1000.0f, 2000.0f, 3000.0f, 5000.0f};
    // Level 0 covers two cases: at 0 or below no crew is allowed, while 0.5 is still level 0 but
    // allows 100.
    SetMaxCrew(population <= 0.0f ? 0.0f : kCrew[m_populationLevel]);
    if (GetCrew() > GetMaxCrew()) SetCrew(GetMaxCrew());
}

// The population comes first because it raises the crew limit; on an empty planet that limit is 0,
// and the 100 crew have to fit under it.
void Planet::Colonize(int32_t team) {
    SetPopulation(float(cfgPOP_MEDIUM));
    SetCrew(100.0f);
    SetPerceivedTeam(team);
    ChangeTeam(team);
}

// The planet follows the team of its post. A handle that finds no live craft makes it neutral, as
// does a handle of 0.
void Planet::SetCommandPost(EntityHandle handle) {
    if (handle) {
        GameObject* post = HandleToLiveGameObject(handle);
        ChangeTeam(post && post->IsCraft() ? post->GetTeam() : 0);
    } else {
        ChangeTeam(0);
    }
    m_commandPost = handle;
}

void Planet::AddOrbiter(EntityHandle handle) {
    if (HandleToLiveGameObject(handle)) m_orbiters.push_back(handle);
}

// Runs once per simulation step: drop a lost command post, turn the planet, run the capture
// timers, then do the producer's own work.
void Planet::Simulate(float dt) {
    // An owned planet whose post has died, or is no longer a craft, goes back to team 0. Passing 0
    // also clears the handle, so this happens once for each lost post.
    if (m_commandPost && GetTeam() != 0) {
        GameObject* post = HandleToLiveGameObject(m_commandPost);
        if (!post || !post->IsCraft()) SetCommandPost(0);
    }
    // Presentation: the instance's fade, never read back by the simulation.
    if (PlanetInstance* instance = dynamic_cast<PlanetInstance*>(m_instance))
        instance->UpdateCaptureTextures(dt);
    Matrix34 turned;
    Matrix34::Multiply(turned, Matrix34RotationY(GetPlanetClass().m_rotationSpeed * dt), GetMatrix());
    // Made orthonormal again: each turn's rounding would shrink the planet's
    // frame all game long, and a saved frame that is not orthonormal is
    // rebuilt when the game loads, so the loaded planet would turn apart
    // from the saved one.
    const Vector3 position = turned.GetRow(3);
    // Row 1 is the up axis, row 2 the forward axis and row 3 the position. The rebuild is given
    // only the two axes, so the position is saved before it and put back after.
    Matrix34FromUpForward(turned, turned.GetRow(1), turned.GetRow(2));
    turned.SetRow(3, position);
    SetTransform(turned);
    // Call site: the debriefing record's sample step (debriefing).
    if (!GetPlanetClass().m_isLensFlareSource) CaptureStep(dt);
    Producer::Simulate(dt);
}

void Planet::CaptureStep(float dt) {
    const bool conquer = IsPlanetConquer();
    int32_t count[kTeams] = {};
    std::vector<EntityHandle> gone;
    const TerrainServices& services = GetTerrainServices();
    // Ships that are dead, out of orbit or without a valid team are only noted in this loop. The
    // list is not shortened until the loop is over, so the index stays good.
    for (size_t i = m_orbiters.size(); i-- > 0;) {
        const EntityHandle handle = m_orbiters[i];
        GameObject* ship = HandleToLiveGameObject(handle);
        const int32_t t = ship ? ship->GetTeam() : -1;
        // A team outside the table (a ship that left its team) can't capture.
        if (!ship || t < 0 || t >= kTeams || !services.isOrbiting || !services.isOrbiting(*ship, *this)) {
            gone.push_back(handle);
            continue;
        }
        ++count[t];
        m_captureTimers[t] -= cfg_planetCaptureRate * dt;
        // The owner's timer falls too and may go below 0 without effect. GetTeam() is asked afresh
        // for each ship, so if two teams run out in the same step both captures happen in turn,
        // and the one handled last keeps the planet.
        if (m_captureTimers[t] > 0.0f || t == GetTeam()) continue;
        const float points = cfg_planetCaptureCommandPoints;
        // Team 0 earns no points. The statistics count from 0 while teams count from 1, hence t -
        // 1.
        if (conquer && t > 0) {
            if (CampaignState* state = TeamCampaignState(t)) state->AddCommandPoints(points);
            UpdateGameStat(5, t - 1, points);
            UpdateGameStat(3, t - 1, 1.0f);
        }
        // The old owner has to be read, and charged, before ChangeTeam() replaces it.
        const int32_t owner = GetTeam();
        if (conquer && owner > 0) {
            if (CampaignState* state = TeamCampaignState(owner)) state->AddCommandPoints(-points);
            UpdateGameStat(5, owner - 1, -points);
        }
        ChangeTeam(t);
        PlayEventAt("PlanetConquered", *this);
        m_captureTimers[t] = cfg_planetCaptureTime;
    }
    // Progress lasts only while at least one ship of the team is in orbit: a timer that was down
    // to 20 goes back to 100 in the first step without one.
    for (int32_t t = 0; t < kTeams; ++t)
        if (count[t] == 0) m_captureTimers[t] = cfg_planetCaptureTime;
    // Looked up again by handle rather than by index, because each erase shifts the entries behind
    // it. A handle no longer in the list is passed over.
    for (EntityHandle handle : gone) {
        auto it = std::find(m_orbiters.begin(), m_orbiters.end(), handle);
        if (it != m_orbiters.end()) m_orbiters.erase(it);
    }
}

// A tenth of the damage comes off the population, and never below 0: a hit of 50 costs 5. The
// reduced amount is written back, so the caller sees it as well. The base is not called.
bool Planet::ApplyHullDamage(DamageInfo& damage, EntityHandle /*attacker*/) {
    damage.m_amount *= 0.1f;
    SetPopulation(std::max(0.0f, m_civilianPopulation - damage.m_amount));
    return false;
}

void Planet::ShipDestroyed(EntityHandle /*killer*/) {
    // Makes a repeated call harmless: once the planet is neutral there is no colony left to lose,
    // so no second loss is counted or announced.
    if (GetTeam() == 0) return;
    SetCrew(0.0f);
    // Must come before the change to team 0, since the loss is booked on the team that still holds
    // the planet.
    if (g_debriefingData) g_debriefingData->AddPlayerStat(kColumnPlanetsLost, GetTeam(), 1.0f);
    PlayEventAt("ColonyLost", *this);
    SetPerceivedTeam(0);
    ChangeTeam(0);
}

// The race changes only if the new team exists and has one, so a planet that turns neutral keeps
// its last race. Overlay and icon are likewise left alone for team 0.
void Planet::SetTeam(int32_t team) {
    Producer::SetTeam(team);
    Team* owner = team >= 0 && team < kTeamTableSize && TeamsExist() ? ::GetTeam(team) : nullptr;
    if (owner && owner->race) m_race = owner->race;
    if (GetTerrainServices().forceRecomputeAllTeams) GetTerrainServices().forceRecomputeAllTeams();
    if (IsPlanetConquer() && team != 0 && m_race) {
        if (PlanetInstance* instance = dynamic_cast<PlanetInstance*>(m_instance))
            instance->SetOverlay(m_race->planetRaceTexture);
        m_raceIcon = strcasecmp(m_race->raceIcon, "none") == 0 ? "" : m_race->raceIcon;
    }
    m_teamTime = GameClockGetTime();
}

// The smallest timer leads, and a tie goes to the lower team number: with 100, 40, 40 for teams 0,
// 1 and 2 the answer is 1. When nobody has made progress the answer is 0.
int32_t Planet::GetLeadingCaptureTeam() const {
    int32_t best = 0;
    for (int32_t t = 1; t < kTeams; ++t)
        if (m_captureTimers[t] < m_captureTimers[best]) best = t;
    return best;
}

namespace {
// A sprite of the engine's "Global" database, or null.
Quarn3D_Sprite* GlobalSprite(const char* name) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Null stands for no engine, no database or no name, so callers need only one test before
    // drawing. The cast relies on asking the database for sprites alone.
    if (!engine || !engine->m_globalDatabase || !name || !name[0]) return nullptr;
    return static_cast<Quarn3D_Sprite*>(engine->m_globalDatabase->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

}  // namespace

// Grows as the timer falls: with a capture time of 100, a timer of 100 gives 0, 50 gives 1.15 and
// 0 gives 2.3.
float PlanetCaptureFill(float timer) { return (1.0f - timer / cfg_planetCaptureTime) * 2.3f; }

void DrawPlanetCaptureIndicator(Quarn3D_Camera* camera, const Vector3& at, float radius, float timer,
                                const Vector3& colour) {
    Quarn3D_Sprite* progress = GlobalSprite("radialcapture");
    if (!camera || !progress) return;
    const float size = radius * cfg_planetCaptureProgressIconScale;
    // The sprite belongs to the shared database, so its colour may be left over from another
    // planet and has to be set before each draw.
    progress->SetColor(Quarn3D_ColorOf(colour));
    progress->DrawBillboard(camera, at, size, size, PlanetCaptureFill(timer));
}

void DrawPlanetRaceIcon(Quarn3D_Camera* camera, const char* sprite, const Vector3& at, float radius,
                        const Vector3& colour) {
    Quarn3D_Sprite* icon = GlobalSprite(sprite);
    if (!camera || !icon) return;
    icon->SetColor(Quarn3D_ColorOf(colour));
    icon->DrawBillboard(camera, at, radius, radius);
}

void Planet::DrawObject(Quarn3D_Camera* camera) {
    Producer::DrawObject(camera);
    const Transport* transport = Transport::GetWorldTransport();
    // The base has already drawn the planet; only the conquest icons are left out in other game
    // types, while paused or without a camera.
    if (!camera || !IsPlanetConquer() || !transport || transport->IsPaused()) return;
    const float radius = GetPlanetClass().m_planetRadius;
    const Vector3 at = GetTransformPosition();
    DrawPlanetRaceIcon(camera, m_raceIcon.c_str(), at, radius, GetTeamColor());
    if (m_orbiters.empty()) return;
    const int32_t leader = GetLeadingCaptureTeam();
    // No indicator while the owner leads. That is common when its own ships are in orbit, as their
    // timer falls along with the others.
    if (leader == GetTeam()) return;
    DrawPlanetCaptureIndicator(camera, at, radius, m_captureTimers[leader], GetTeamColor());
}

// The site is tested before each advance, so a build whose site has become invalid is cancelled
// instead of progressing or finishing. The site passed on is null when the placement carries no
// cookie.
void Planet::AdvanceBuild(float dt) {
    const BuildPlacement* p = m_pBuildPlacement;
    void* site = p && p->hasCookie ? const_cast<uint8_t*>(p->cookie.data()) : nullptr;
    if (m_pBuildClassCurrent && !m_pBuildClassCurrent->IsBuildSiteValid(site)) {
        CancelBuild();
        return;
    }
    Producer::AdvanceBuild(dt);
}

GameObject* Planet::FinishBuild() {
    GameObject* built = Producer::FinishBuild();
    // The new object is told the size of the placement's cookie in bytes, or 0 if there was none.
    // The base may return null, which is passed through.
    if (built && m_pBuildPlacement)
        built->OnBuiltByRig(m_pBuildPlacement->hasCookie ? int32_t(m_pBuildPlacement->cookie.size()) : 0);
    return built;
}

void Planet::RefreshCommandButtons() {
    const PlanetClass& c = GetPlanetClass();
    // With a command post the buttons come from the post's build list, and the colonize button is
    // not set here. Only a planet without a post gets to the lines below.
    if (m_commandPost) {
        RefreshBuildButtons(c.GetCommandPostBuildList(*this));
        return;
    }
    if (GameObjectClass* colonize = c.GetColonizeBuildClass(*this))
        m_commandButtons16.SetItem(1, BuildButton(colonize), !IsBusy());
}

// An idle planet with a class chosen always answers with a build command; a point where the class
// can't be placed adds the refused flag instead of falling back to another command.
int32_t Planet::DefaultCommandForPoint(const ModeInfo& request, const Vector3& point, bool ctrlHeld) const {
    if (!IsBusy() && request.m_class) {
        const auto* build = static_cast<const GameObjectClass*>(request.m_class);
        return build->CanPlaceAt(point, const_cast<Planet*>(this), 0) ? CMD_BUILD
                                                                      : CMD_BUILD | kCommandRefused;
    }
    return Producer::DefaultCommandForPoint(request, point, ctrlHeld);
}

bool Planet::Offers(const GameObjectClass* c) const {
    // The colonize class is not part of the producer's own list, so it is compared here. Null is
    // turned away first because GetColonizeBuildClass() may return null too, and the two would
    // match.
    return c && (Producer::Offers(c) || c == GetPlanetClass().GetColonizeBuildClass(*this));
}

bool Planet::CanAcceptCommand(int32_t kind) const {
    // Both kinds of upgrade share one level limit, and the producer is asked about the ordinary
    // kind for either. At the top level both are refused.
    if (kind == CMD_UPGRADE || kind == CMD_PLANET_UPGRADE)
        return m_upgradeLevel < GetProducerClass().m_maxUpgradeLevel &&
               Producer::CanAcceptCommand(CMD_UPGRADE);
    return Producer::CanAcceptCommand(kind);
}

void Planet::AddPlannerObstacle() {
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (!planner.addObstacleEllipsoid) return;
    // A sphere: world onto the unit sphere around the centre.
    const float r = m_sphere.radius;
    // Written this way round so that a radius that is not a number is turned away along with 0,
    // before the divisions below.
    if (!(r > 0.0f)) return;
    Matrix34 toUnit = Matrix34Identity;
    const Vector3 c = GetTransformPosition();
    for (int i = 0; i < 3; ++i) toUnit.m[i][i] = 1.0f / r;
    // The translation is scaled as well, so a point p lands at (p - c) / r. With r = 500 and the
    // centre at x = 1000, a surface point at x = 1500 gives 3 - 2 = 1.
    toUnit.m[3][0] = -c.x / r;
    toUnit.m[3][1] = -c.y / r;
    toUnit.m[3][2] = -c.z / r;
    planner.addObstacleEllipsoid(toUnit, r * 0.25f);
}

// The order here is the file format, and Load() reads it back in the same order. With "&& ok"
// last, a failed write doesn't stop the writes after it; only Craft::Save() is skipped. The
// craft's record follows the planet's own fields, so Craft::Save() is called directly after
// SaveProducerFields().
bool Planet::Save(FileWriter& w) {
    bool ok = true;
    if (w.IsSavedGame()) ok = FileWriteInt(w, int32_t(m_commandPost), "commandPost");
    ok = FileWriteFloat(w, m_civilianPopulation, "civilianPopulation") && ok;
    ok = SaveProducerFields(w) && ok;
    ok = GetBattleLog()->Save(w) && ok;
    for (int32_t t = 0; t < kTeams; ++t) ok = FileWriteFloat(w, m_captureTimers[t], "captureTimers") && ok;
    // The count goes before the handles because Load() needs it to know how many to read.
    ok = FileWriteInt(w, int32_t(m_orbiters.size()), "orbitersListSize") && ok;
    for (EntityHandle h : m_orbiters) ok = FileWriteInt(w, int32_t(h), "orbitersList") && ok;
    return ok && Craft::Save(w);
}

// Mirrors Save() field by field. It stops at the first failure, and fields read before that point
// keep their new values, so a planet whose load failed is only partly filled.
bool Planet::Load(FileReader& r) {
    const char* name = GetName() ? GetName() : "?";
    if (r.IsSavedGame()) {
        int32_t post = 0;
        if (!FileReadInt(r, post)) return false;
        m_commandPost = EntityHandle(post);
    }
    float population = 0.0f;
    if (!FileReadFloat(r, population)) return false;
    if (!std::isfinite(population)) {
        LERROR("Planet::Load(): the population of %s is not finite\n", name);
        return false;
    }
    SetPopulation(population);
    // Older files hold two more values here. They are read and thrown away so that the reader
    // stands at the right place for the next field.
    if (r.GetVersion() < 2190) {
        bool droppedBool = false;
        float droppedFloat = 0.0f;
        if (!FileReadBool(r, droppedBool) || !FileReadFloat(r, droppedFloat)) return false;
    }
    if (!LoadProducerFields(r) || !GetBattleLog()->Load(r)) return false;
    // Files before this version have neither timers nor orbiters, and the planet keeps those it
    // has.
    if (r.GetVersion() >= 3010) {
        // Read into a local array and checked as a whole, so a bad value leaves the planet's
        // timers untouched.
        float timers[kTeams];
        for (float& t : timers)
            if (!FileReadFloat(r, t)) return false;
        for (float t : timers)
            if (!std::isfinite(t)) {
                LERROR("Planet::Load(): a capture timer of %s is not finite\n", name);
                return false;
            }
        std::copy(timers, timers + kTeams, m_captureTimers);
        int32_t count = 0;
        if (!FileReadInt(r, count)) return false;
        // Each handle takes four bytes at least.
        if (count < 0 || int64_t(count) > r.Remaining() / 4) {
            LERROR("Planet::Load(): %d orbiters of %s don't fit in the file\n", count, name);
            return false;
        }
        m_orbiters.clear();
        for (int32_t i = 0; i < count; ++i) {
            int32_t h = 0;
            if (!FileReadInt(r, h)) return false;
            // Taken without a look-up; a handle that finds no live ship is dropped by the next
            // CaptureStep().
            m_orbiters.push_back(EntityHandle(h));
        }
    }
    if (!Craft::Load(r)) return false;
    // A map's record carries no spin of its own: the drawn one stays. A
    // saved game's motion is the planet's.
    if (!r.IsSavedGame()) m_omega = Vector3(0.0f, m_drawnSpin, 0.0f);
    return true;
}

// --- the list ---

const std::vector<Planet*>& Planet::GetPlanetList() { return PlanetList(); }

// Team 0 gives the planets nobody holds.
int32_t Planet::CountOwnedByTeam(int32_t team) {
    int32_t n = 0;
    for (const Planet* p : PlanetList())
        if (p->GetTeam() == team) ++n;
    return n;
}

// Compares squared distances between centres, so the limit must be squared by the caller: pass
// 1000000 for 1000. A planet exactly at the limit is not found, and of two equally near the one
// earlier in the list wins. A team of -1 accepts any owner. The output distance is written only
// when a planet is found.
Planet* Planet::FindNearest(const GameObject& object, int32_t team, float limitSquared, float* outSquared) {
    Planet* best = nullptr;
    float bestSquared = limitSquared;
    const Vector3 at = object.GetTransformPosition();
    for (Planet* p : PlanetList()) {
        if (p->IsDead() || (team != -1 && p->GetTeam() != team)) continue;
        const Vector3 d = p->GetTransformPosition() - at;
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (squared < bestSquared) {
            bestSquared = squared;
            best = p;
        }
    }
    if (best && outSquared) *outSquared = bestSquared;
    return best;
}

// Finds the point of the segment nearest to each centre and compares it with the radius. From
// (0,0,0) to (10,0,0) with a centre at (4,3,0), s is 40 / 100 = 0.4, the nearest point is (4,0,0)
// and the squared distance 9, a hit for a radius of 5. Just touching is no hit.
bool Planet::SegmentHitsPlanet(const Vector3& a, const Vector3& b, const GameObject* ignore) {
    const Vector3 ab = b - a;
    // This is the squared length, which is what the projection has to be divided by.
    const float length = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    for (const Planet* p : PlanetList()) {
        if (p == ignore || p->IsDead()) continue;
        const Vector3 c = p->GetTransformPosition();
        const Vector3 ac = c - a;
        float s = length > 0.0f ? (ac.x * ab.x + ac.y * ab.y + ac.z * ab.z) / length : 0.0f;
        // Keeps the nearest point between the two ends, so a planet behind a or beyond b is
        // measured from that end. A segment of no length leaves s at 0 and becomes a test of the
        // point a.
        s = std::clamp(s, 0.0f, 1.0f);
        const Vector3 d = a + ab * s - c;
        const float r = p->m_sphere.radius;
        if (d.x * d.x + d.y * d.y + d.z * d.z < r * r) return true;
    }
    return false;
}

// A point exactly on the surface counts as outside, so a planet of radius 0 contains nothing.
bool Planet::IsInsideAnyPlanet(const Vector3& point, const GameObject* ignore) {
    for (const Planet* p : PlanetList()) {
        if (p == ignore || p->IsDead()) continue;
        const Vector3 d = p->GetTransformPosition() - point;
        const float r = p->m_sphere.radius;
        if (d.x * d.x + d.y * d.y + d.z * d.z < r * r) return true;
    }
    return false;
}
