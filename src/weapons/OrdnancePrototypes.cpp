// The root records of the ordnance kinds, built at start-up. They sit in
// one file that the class registry refers to, so that every kind's code is
// linked wherever the registry is.
#include "weapons/Beam.h"
#include "weapons/EffectBeams.h"
#include "weapons/HoldingBeam.h"
#include "weapons/Mine.h"
#include "weapons/MiningBeam.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Projectile.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/TrackingBeams.h"
#include "weapons/TractorBeam.h"

namespace {
// These objects are file-local and nothing here passes them on, so any registration has to happen
// while they are constructed. That is before main, and the order relative to static objects of
// other source files is not fixed, so their constructors must not lean on such objects.
BeamClass s_beamPrototype;
VorlanceClass s_vorlancePrototype;
BeamToggleClass s_beamTogglePrototype;
BulletClass s_bulletPrototype;
PulseVorlanceClass s_pulsePrototype;
MissileClass s_missilePrototype;
// A kind needs its own root record even where it shares a parent's constructor: DeriveFromOdf and
// NewOrdnance build the type of the record they are called on, so deriving from the plain missile
// record would give plain missiles.
VexonTorpedoClass s_vexonPrototype;
KelvoronTorpedoClass s_kelvoronPrototype;
MineClass s_minePrototype;
TractorBeamClass s_tractorBeamPrototype;
MiningBeamClass s_miningBeamPrototype;
ChainPulsarClass s_chainPulsarPrototype;
PlasmaCannonClass s_plasmaCannonPrototype;
ComputerOverrideClass s_overridePrototype;
VarrakCommandoTeamClass s_commandoPrototype;
ShieldRemovingTorpedoClass s_shieldRemovingPrototype;
FarvaultDriveClass s_farvaultDrivePrototype;
ArtilleryClass s_artilleryPrototype;
IonStormTorpedoClass s_ionStormPrototype;
NanitesClass s_nanitesPrototype;
ProbeTorpedoClass s_probePrototype;
TargetOverrideClass s_targetOverridePrototype;
AntiMatterMineClass s_antiMatterMinePrototype;
GravityMineClass s_gravityMinePrototype;
BlackHoleCreatorClass s_blackHoleCreatorPrototype;
FluxWaveClass s_fluxWavePrototype;
RepulsionWaveClass s_repulsionWavePrototype;
TransientRiftClass s_transientRiftPrototype;
HoldingBeamClass s_holdingBeamPrototype;
EnergyShieldConverterClass s_energyShieldConverterPrototype;
SkarnBoreClass s_borePrototype;
HoloGeneratorClass s_holoGeneratorPrototype;
ClairvoyantLinkClass s_clairvoyantLinkPrototype;
PointDefenseLaserBeamClass s_pointDefenseLaserPrototype;
ClairvoyanceClass s_clairvoyancePrototype;
HoloEmitterClass s_holoEmitterPrototype;
PsionicInsanityClass s_psionicPrototype;
DeathChantClass s_deathChantPrototype;
PlasmaOverdriveClass s_overdrivePrototype;
PsychonicBlastClass s_psychonicPrototype;
ContainmentBreachClass s_containmentPrototype;
ConShieldEmitterClass s_conShieldPrototype;
SkarnEnergyEmitterClass s_skarnEnergyPrototype;
ConRepairTeamClass s_repairTeamPrototype;
WarpCoreOverloadClass s_warpCorePrototype;
ShieldRemodulationClass s_remodulationPrototype;
}  // namespace

// Counted by hand: it matches the 46 definitions above and has to change with them when a kind is
// added or dropped.
int32_t OrdnanceKindPrototypeCount() { return 46; }
