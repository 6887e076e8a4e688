/* The table a mission script module is handed: all a module includes.
 *
 * A module is a shared object built against this header alone. It exports
 *   const uint32_t PalScriptLayout   (PAL_SCRIPT_DECLARE_LAYOUT)
 *   int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t version)
 *       called once after loading with the table and 84; answers the
 *       version it was built for
 *   int32_t ScriptInit(void)
 *       called when a mission starts fresh (not when a saved game resumes)
 * and reaches the game only through the table: the 420 slots in their
 * order, then the operations on the rule engine's objects (variables,
 * characters, rule sets, rules, scripts) and on the AI fleets, which are
 * opaque to the module. A fleet (slots 349 to 352) is its fleet id, not
 * its address: once the AI has deleted the fleet its operations do
 * nothing.
 *
 * Every argument and result is a 32-bit int or float, a 32-bit object
 * handle, a text or an opaque pointer; a yes/no is an int32_t. The layout
 * word is a hash of the slot and operation lists below: a module built
 * against another list is refused when it loads.
 *
 * C, <stdint.h> only. */
#ifndef PALISADE_SCRIPT_API_H
#define PALISADE_SCRIPT_API_H

#include <stdint.h>

#ifdef __cplusplus
/* Gives the marked declaration C linkage, so that a C++ module exports ScriptInit and
   ScriptExtendInterface under those plain names instead of mangled ones. It has a second effect on
   the layout word. In C++ a const at namespace scope is private to its source file, but a
   declaration that directly follows extern "C" is treated as extern, and its initialiser still
   makes it a definition. The one-line form matters here: wrapping the constant in extern "C"
   braces would leave it private. In C neither help is needed, hence the empty variant below. */
#define PAL_SCRIPT_EXTERN_C extern "C"
#else
#define PAL_SCRIPT_EXTERN_C
#endif
/* Marks a symbol that has to be found by name in the built shared object. Default visibility keeps
   it in the dynamic symbol table even when the module is compiled with -fvisibility=hidden, where
   an unmarked function would be dropped from it and a lookup by name would fail. The attribute is
   GCC and Clang syntax and applies to functions and variables alike, so the same macro serves the
   two entry points and the layout constant. The linkage part comes first, because extern "C" must
   open the declaration. */
#define PAL_SCRIPT_EXPORT PAL_SCRIPT_EXTERN_C __attribute__((visibility("default")))

/* The number a module answers from ScriptExtendInterface and can compare with the version argument
   or with header.version. It is independent of the layout word: the hashed text is made from the
   two lists and does not contain this number, so raising it alone leaves PAL_SCRIPT_LAYOUT
   unchanged, and editing a list does not raise it. */
#define PAL_SCRIPT_VERSION 84
/* Number of rows in PAL_SCRIPT_SLOTS, which run from 0 to 419, so 420 is one past the last valid
   slot number. It is written by hand, since the preprocessor does not count the rows; the size
   assertion near the end stops the build when a row is added or dropped without changing it. Rows
   named Reserved or DontUse count too: each fills one pointer in the table, and taking one out
   would move every later slot down by one place. */
#define PAL_SCRIPT_SLOT_COUNT 420

/* One untyped pointer stands for variables, rules, rule sets, characters, scripts, fleets, and
   data buffers such as those of the read and write slots. The compiler therefore can't tell them
   apart: passing a character where a rule set is wanted builds without a message, so the caller
   has to keep track of which kind it holds. It is pointer sized, 8 bytes on a 64-bit build, and
   must not be mixed up with the 32-bit object handles, which are uint32_t and would be cut short
   or widened by a cast. */
typedef void* PalPtr;
/* Returned by value from slots 167, 189, 213 and 236, so the caller owns its copy and has nothing
   to free. Because it travels by value, game and module must agree on its exact shape: three
   floats, 12 bytes, no padding. The hashed layout text contains the type's name but not its
   fields, so a change here leaves the layout word as it was and needs both sides to be rebuilt
   together. */
typedef struct PalVector3 {
    /* The order is relied on by PAL_ZERO_VECTOR, which fills the fields by position, and by any
       module code that initialises a vector the same way. Slots that take a point as arguments,
       such as AppendPointToPath, want three separate floats rather than this struct, so a vector
       has to be passed on field by field. */
    float x, y, z;
} PalVector3;

/* Rule callbacks: a rule made by AddRule gets its character, one made by
 * NewRule gets nothing. A script step gets its script. A save or load
 * callback gets the writer or reader and answers non-zero on success. */
typedef int32_t (*PalCondition)(PalPtr character);
/* The action half of the pair that IIIE_AddRule (operation 16) takes, with PalCondition as the
   other half. Both receive the character as an argument, so one pair of functions can serve rules
   on several characters without keeping the current one in a global. It returns nothing, so an
   action has no way to report failure to its caller and must record any outcome itself, for
   example in a variable set through hot_int_Set. */
typedef void (*PalAction)(PalPtr character);
/* The condition for IIIE_NewRule (operation 17). It has no argument, so whatever it tests has to
   be reachable from the module's own globals, typically variables kept from the New slots or
   values fetched through the table. The explicit void matters in C, where empty parentheses have
   traditionally meant an unspecified argument list and would let a PalCondition slip through
   unchecked. The result is an int32_t used as a yes/no, not a C++ bool, so that both languages
   agree on its width. */
typedef int32_t (*PalConditionPlain)(void);
/* The action for IIIE_NewRule, called without a character. It can't be exchanged with PalAction:
   the two operations declare different callback types, so C++ rejects a mismatch at compile time
   and C compilers report an incompatible pointer. Casting the mismatch away would make the caller
   and the function disagree about the argument list, which is undefined behaviour. */
typedef void (*PalActionPlain)(void);
/* One step of a script, handed over through script_AddStep (operation 20) on a script obtained
   from character_NewScript (operation 15). The argument is the script the step belongs to, which
   lets several scripts share one step function. Many of the presentation slots, such as
   PlayVoiceOver, FadeScreenOut, WaitForEnterKey and the Shot group, begin with a PalPtr argument,
   while CineractiveEnd takes none; their signatures give no further hint of what that pointer must
   be. */
typedef void (*PalStep)(PalPtr script);
/* The shape a function must have before it is passed to AddLoadCallback or AddSaveCallback (slots
   332 and 334). Those slots, and their Remove partners, declare a plain PalPtr, so the function
   has to be cast and the compiler no longer checks it against this type; a wrong signature shows
   up only when it is called. The write slots 336 to 341 take a text with each value and the read
   slots 342 to 347 do not, so a reader can't ask for a value by its text. Keep a save callback and
   its load callback in step. */
typedef int32_t (*PalFileCallback)(PalPtr file);

/* What a slot answers before it is built (the missing value). */
#define PAL_NOTHING 0
#ifdef __cplusplus
/* An expression rather than a bare brace list, so it can stand in a return statement or an
   assignment as well as in an initialiser. The outer parentheses are needed because braces do not
   protect commas in macro arguments: once a row's missing value has been expanded and is passed on
   to a further macro, PalVector3{0.0f, 0.0f, 0.0f} would be split into three arguments. This
   spelling is for C++, where compound literals are not standard. Missing values are not all zero:
   slots 85, 120 and 121 use -1. */
#define PAL_ZERO_VECTOR (PalVector3{0.0f, 0.0f, 0.0f})
#else
/* The C spelling of the same value, a compound literal. It is parenthesised for the same reason as
   the C++ one, and it is likewise copied by value when returned or assigned. Inside a function the
   unnamed object lives only until the enclosing block ends, so copy the value instead of keeping
   its address. */
#define PAL_ZERO_VECTOR ((PalVector3){0.0f, 0.0f, 0.0f})
#endif

/* X(slot, name, result, missing value, (argument types)) */
#define PAL_SCRIPT_SLOTS(X)                                                                               \
    X(0, NewHotInt, PalPtr, NULL, (const char*))                                                          \
    X(1, DeleteHotInt, void, PAL_NOTHING, (PalPtr))                                                       \
    X(2, NewDirtyInt, PalPtr, NULL, (const char*))                                                        \
    X(3, DeleteDirtyInt, void, PAL_NOTHING, (PalPtr))                                                     \
    X(4, NewTimerInt, PalPtr, NULL, (const char*))                                                        \
    X(5, DeleteTimerInt, void, PAL_NOTHING, (PalPtr))                                                     \
    X(6, NewHotFloat, PalPtr, NULL, (const char*))                                                        \
    X(7, DeleteHotFloat, void, PAL_NOTHING, (PalPtr))                                                     \
    X(8, GetWorldCharacter, PalPtr, NULL, (void))                                                         \
    X(9, GetAlwaysEvaluate, PalPtr, NULL, (void))                                                         \
    X(10, GetCineractiveCancelVar, PalPtr, NULL, (void))                                                  \
    X(11, GetCineractiveDoneVar, PalPtr, NULL, (void))                                                    \
    X(12, GetTeamHolderCountVar1, PalPtr, NULL, (void))                                                   \
    X(13, GetTeamHolderCountVar2, PalPtr, NULL, (void))                                                   \
    X(14, GetTeamHolderCountVar3, PalPtr, NULL, (void))                                                   \
    X(15, GetTeamHolderCountVar4, PalPtr, NULL, (void))                                                   \
    X(16, GetTeamHolderCountVar5, PalPtr, NULL, (void))                                                   \
    X(17, GetTeamHolderCountVar6, PalPtr, NULL, (void))                                                   \
    X(18, GetTeamHolderCountVar7, PalPtr, NULL, (void))                                                   \
    X(19, GetTeamHolderCountVar8, PalPtr, NULL, (void))                                                   \
    X(20, GetTeamStrengthVar1, PalPtr, NULL, (void))                                                      \
    X(21, GetTeamStrengthVar2, PalPtr, NULL, (void))                                                      \
    X(22, GetTeamStrengthVar3, PalPtr, NULL, (void))                                                      \
    X(23, GetTeamStrengthVar4, PalPtr, NULL, (void))                                                      \
    X(24, GetTeamStrengthVar5, PalPtr, NULL, (void))                                                      \
    X(25, GetTeamStrengthVar6, PalPtr, NULL, (void))                                                      \
    X(26, GetTeamStrengthVar7, PalPtr, NULL, (void))                                                      \
    X(27, GetTeamStrengthVar8, PalPtr, NULL, (void))                                                      \
    X(28, GetTeamWarpVar1, PalPtr, NULL, (void))                                                          \
    X(29, GetTeamWarpVar2, PalPtr, NULL, (void))                                                          \
    X(30, GetTeamWarpVar3, PalPtr, NULL, (void))                                                          \
    X(31, GetTeamWarpVar4, PalPtr, NULL, (void))                                                          \
    X(32, GetTeamWarpVar5, PalPtr, NULL, (void))                                                          \
    X(33, GetTeamWarpVar6, PalPtr, NULL, (void))                                                          \
    X(34, GetTeamWarpVar7, PalPtr, NULL, (void))                                                          \
    X(35, GetTeamWarpVar8, PalPtr, NULL, (void))                                                          \
    X(36, GetSelectionCountVar, PalPtr, NULL, (void))                                                     \
    X(37, GetGameTime, float, 0.0f, (void))                                                               \
    X(38, IsTeamAIControlled, int32_t, 0, (int32_t))                                                      \
    X(39, IsTeamAIActive, int32_t, 0, (int32_t))                                                          \
    X(40, ResetStrategyCycle, void, PAL_NOTHING, (void))                                                  \
    X(41, GetCommandPoints, float, 0.0f, (int32_t))                                                       \
    X(42, GetTeamReserveValue, float, 0.0f, (int32_t))                                                    \
    X(43, AddCommandPoints, void, PAL_NOTHING, (int32_t, float))                                          \
    X(44, Reserved44, void, PAL_NOTHING, (int32_t, int32_t))                                              \
    X(45, GetCommandPointsInUse, float, 0.0f, (int32_t))                                                  \
    X(46, SetDisableRender, PalPtr, NULL, (uint32_t, int32_t))                                            \
    X(47, IsObjectOfKind, int32_t, 0, (uint32_t, const char*))                                            \
    X(48, IsObjectVisibleTo, int32_t, 0, (uint32_t, int32_t))                                             \
    X(49, HasObjectBeenSeenBy, int32_t, 0, (uint32_t, int32_t))                                           \
    X(50, GetObjectControllingTeam, int32_t, 0, (uint32_t))                                               \
    X(51, GetObjectPerceivedTeam, int32_t, 0, (uint32_t))                                                 \
    X(52, SetWormholeOwnerTeam, void, PAL_NOTHING, (uint32_t, int32_t))                                   \
    X(53, SendThroughWormhole, void, PAL_NOTHING, (uint32_t, uint32_t))                                   \
    X(54, SetTeamUseWormholes, void, PAL_NOTHING, (int32_t, int32_t))                                     \
    X(55, SetWormholeDeleteOnTransport, void, PAL_NOTHING, (uint32_t, int32_t))                           \
    X(56, SetWormholeExpireOnClose, void, PAL_NOTHING, (uint32_t, int32_t))                               \
    X(57, GetAllyShipAttacks, int32_t, 0, (int32_t, int32_t))                                             \
    X(58, GetAllyStationAttacks, int32_t, 0, (int32_t, int32_t))                                          \
    X(59, IsObjectOfRace, int32_t, 0, (uint32_t, const char*))                                            \
    X(60, CountTeamObjects, int32_t, 0, (int32_t, const char*))                                           \
    X(61, HasNoStarbase, int32_t, 0, (int32_t))                                                           \
    X(62, CountTeamStarbases, int32_t, 0, (int32_t))                                                      \
    X(63, HasNoHeavyShips, int32_t, 0, (int32_t))                                                         \
    X(64, CountTeamHeavyShips, int32_t, 0, (int32_t))                                                     \
    X(65, CountTeamObjectsVisibleTo, int32_t, 0, (int32_t, int32_t, int32_t, const char*))                \
    X(66, CountObjectsNearObject, int32_t, 0, (uint32_t, float, int32_t, const char*))                    \
    X(67, CountObjectsNearPathPoint, int32_t, 0, (const char*, float, int32_t, const char*, int32_t))     \
    X(68, CountObjectsNearPathPointEx, int32_t, 0,                                                        \
      (int32_t, const char*, float, int32_t, int32_t, const char*, int32_t))                              \
    X(69, CountObjectsNearObjectEx, int32_t, 0, (uint32_t, float, int32_t, int32_t, const char*))         \
    X(70, FindNearestObject, uint32_t, 0,                                                                 \
      (PalPtr, float, int32_t, const char*, int32_t, int32_t, uint32_t, int32_t))                         \
    X(71, FindNearestToObject, uint32_t, 0, (uint32_t, float, int32_t, const char*, int32_t, int32_t))    \
    X(72, FindNearestToObjectDoing, uint32_t, 0,                                                          \
      (uint32_t, int32_t, float, int32_t, const char*, int32_t, int32_t))                                 \
    X(73, FindNearestToPath, uint32_t, 0, (const char*, float, int32_t, const char*, int32_t, int32_t))   \
    X(74, CountObjectsInPathBox, int32_t, 0, (const char*, int32_t, const char*, int32_t, int32_t))       \
    X(75, CountObjectsInPathBoxExcept, int32_t, 0, (const char*, int32_t, const char*, int32_t, int32_t)) \
    X(76, GetPathPointDistance, float, 0.0f, (const char*, int32_t, const char*, int32_t))                \
    X(77, GetObjectPathPointDistance, float, 0.0f, (uint32_t*, const char*, int32_t))                     \
    X(78, GetObjectDistance, float, 0.0f, (uint32_t*, uint32_t*))                                         \
    X(79, IsGameObject, int32_t, 0, (uint32_t))                                                           \
    X(80, IsNotGameObject, int32_t, 0, (uint32_t))                                                        \
    X(81, IsLiveObject, int32_t, 0, (uint32_t))                                                           \
    X(82, IsDestroyedObject, int32_t, 0, (uint32_t))                                                      \
    X(83, IsDerelict, int32_t, 0, (uint32_t))                                                             \
    X(84, IsNotActiveForTeam, int32_t, 0, (uint32_t, int32_t))                                            \
    X(85, GetCrew, float, -1.0f, (uint32_t))                                                              \
    X(86, GetEra, int32_t, 0, (int32_t))                                                                  \
    X(87, SetForeVexonCount, void, PAL_NOTHING, (uint32_t, int32_t))                                      \
    X(88, HasLineOfSightEffect, int32_t, 0, (uint32_t))                                                   \
    X(89, GetSensorArrayWormholeExit, uint32_t, 0, (uint32_t))                                            \
    X(90, GetWeaponsState, float, 0.0f, (uint32_t))                                                       \
    X(91, GetSensorsState, float, 0.0f, (uint32_t))                                                       \
    X(92, GetEnginesState, float, 0.0f, (uint32_t))                                                       \
    X(93, GetShieldSystemState, float, 0.0f, (uint32_t))                                                  \
    X(94, GetHullFraction, float, 0.0f, (uint32_t))                                                       \
    X(95, GetShieldFractionAlt, float, 0.0f, (uint32_t, int32_t))                                         \
    X(96, GetShieldFraction, float, 0.0f, (uint32_t))                                                     \
    X(97, GetWeaponsHealth, float, 0.0f, (uint32_t))                                                      \
    X(98, GetSensorsHealth, float, 0.0f, (uint32_t))                                                      \
    X(99, GetEnginesHealth, float, 0.0f, (uint32_t))                                                      \
    X(100, GetShieldSystemHealth, float, 0.0f, (uint32_t))                                                \
    X(101, GetHullHealth, float, 0.0f, (uint32_t))                                                        \
    X(102, GetMaxShieldPointsAlt, float, 0.0f, (uint32_t, int32_t))                                       \
    X(103, GetMaxShieldPoints, float, 0.0f, (uint32_t))                                                   \
    X(104, SetEnginesHealthFraction, void, PAL_NOTHING, (uint32_t, float))                                \
    X(105, SetSensorsHealthFraction, void, PAL_NOTHING, (uint32_t, float))                                \
    X(106, SetWeaponsHealthFraction, void, PAL_NOTHING, (uint32_t, float))                                \
    X(107, SetShieldSystemHealthFraction, void, PAL_NOTHING, (uint32_t, float))                           \
    X(108, SetHullHealthFraction, void, PAL_NOTHING, (uint32_t, float))                                   \
    X(109, SetShieldFractionAlt, void, PAL_NOTHING, (uint32_t, float, int32_t))                           \
    X(110, SetShieldFraction, void, PAL_NOTHING, (uint32_t, float))                                       \
    X(111, SetEnginesPermanentDisable, void, PAL_NOTHING, (uint32_t, int32_t))                            \
    X(112, SetSensorsPermanentDisable, void, PAL_NOTHING, (uint32_t, int32_t))                            \
    X(113, SetWeaponsPermanentDisable, void, PAL_NOTHING, (uint32_t, int32_t))                            \
    X(114, SetShieldsPermanentDisable, void, PAL_NOTHING, (uint32_t, int32_t))                            \
    X(115, DestroyCraft, int32_t, 0, (uint32_t))                                                          \
    X(116, GetFirstCraft, uint32_t, 0, (void))                                                            \
    X(117, GetNextCraft, uint32_t, 0, (void))                                                             \
    X(118, GetTeamFleetMember, uint32_t, 0, (int32_t, int32_t))                                           \
    X(119, GetFlagHolder, uint32_t, 0, (int32_t))                                                         \
    X(120, GetFlagHolderTeam, int32_t, -1, (int32_t))                                                     \
    X(121, GetFlagHolderPerceivedTeam, int32_t, -1, (int32_t))                                            \
    X(122, IsFlagHolderOfRace, int32_t, 0, (int32_t, const char*))                                        \
    X(123, IsTeamAllyOf, int32_t, 0, (int32_t, int32_t))                                                  \
    X(124, IsTeamNeutralTo, int32_t, 0, (int32_t, int32_t))                                               \
    X(125, IsTeamEnemyOf, int32_t, 0, (int32_t, int32_t))                                                 \
    X(126, IsMutualAlly, int32_t, 0, (int32_t, int32_t))                                                  \
    X(127, IsMutualNeutral, int32_t, 0, (int32_t, int32_t))                                               \
    X(128, IsMutualEnemy, int32_t, 0, (int32_t, int32_t))                                                 \
    X(129, SetTeamAIP, int32_t, 0, (int32_t, const char*))                                                \
    X(130, SetTeamAIControlled, void, PAL_NOTHING, (int32_t*, int32_t*))                                  \
    X(131, EnableTeamAI, int32_t, 0, (int32_t))                                                           \
    X(132, DisableTeamAI, int32_t, 0, (int32_t))                                                          \
    X(133, EnableAllTeamAI, void, PAL_NOTHING, (void))                                                    \
    X(134, DisableAllTeamAI, void, PAL_NOTHING, (void))                                                   \
    X(135, SetSpecialForces, void, PAL_NOTHING, (uint32_t, int32_t))                                      \
    X(136, TakeFreeShip, int32_t, 0, (int32_t, uint32_t*))                                                \
    X(137, TakeFreeShipOfKind, int32_t, 0, (const char*, int32_t, uint32_t*))                             \
    X(138, SetPathType, PalPtr, NULL, (const char*, int32_t))                                             \
    X(139, GetCraft, PalPtr, NULL, (uint32_t))                                                            \
    X(140, OrderScout, void, PAL_NOTHING, (uint32_t))                                                     \
    X(141, OrderSearchAndDestroy, void, PAL_NOTHING, (uint32_t))                                          \
    X(142, IsInBuildQueue, int32_t, 0, (uint32_t))                                                        \
    X(143, WasHitWithin, int32_t, 0, (uint32_t, float))                                                   \
    X(144, IsAttacking, int32_t, 0, (uint32_t))                                                           \
    X(145, IsNotSpecialAttacking, int32_t, 0, (uint32_t))                                                 \
    X(146, IsStopped, int32_t, 0, (uint32_t))                                                             \
    X(147, OrderTeam, void, PAL_NOTHING, (int32_t, int32_t, const char*, int32_t, int32_t))               \
    X(148, OrderOnTarget, PalPtr, NULL, (uint32_t, int32_t, uint32_t, int32_t, int32_t))                  \
    X(149, OrderOnTargetQuiet, void, PAL_NOTHING, (uint32_t, int32_t, uint32_t, int32_t))                 \
    X(150, GetCurrentCommand, int32_t, 0, (uint32_t))                                                     \
    X(151, IsEmptyCargoShipStopped, int32_t, 0, (uint32_t))                                               \
    X(152, IsLoadedCargoShipStopped, int32_t, 0, (uint32_t))                                              \
    X(153, StopTeam, void, PAL_NOTHING, (int32_t, const char*, int32_t, int32_t))                         \
    X(154, OrderAttackPoint, void, PAL_NOTHING, (uint32_t, float, float, float))                          \
    X(155, OrderAttack, void, PAL_NOTHING, (uint32_t, uint32_t))                                          \
    X(156, OrderFireWeaponAtPoint, void, PAL_NOTHING, (uint32_t, float, float, float, const char*))       \
    X(157, OrderFireWeapon, void, PAL_NOTHING, (uint32_t, const char*))                                   \
    X(158, OrderFireWeaponAt, void, PAL_NOTHING, (uint32_t, uint32_t, const char*))                       \
    X(159, SetTeamUnmodifiedTimer, void, PAL_NOTHING, (int32_t, float))                                   \
    X(160, IsWeaponReady, int32_t, 0, (uint32_t, const char*))                                            \
    X(161, FireWeaponNow, void, PAL_NOTHING, (uint32_t, const char*))                                     \
    X(162, SetTactics, PalPtr, NULL, (uint32_t, int32_t))                                                 \
    X(163, SetTeamMultipleFire, void, PAL_NOTHING, (int32_t, int32_t))                                    \
    X(164, OrderAttackPointAlt, void, PAL_NOTHING, (uint32_t, float, float, float))                       \
    X(165, OrderAttackAnything, void, PAL_NOTHING, (uint32_t))                                            \
    X(166, OrderAttackAlt, void, PAL_NOTHING, (uint32_t, uint32_t))                                       \
    X(167, GetTeamStrategicPeak, PalVector3, PAL_ZERO_VECTOR, (int32_t))                                  \
    X(168, OrderAttackStrategicPeak, void, PAL_NOTHING, (uint32_t))                                       \
    X(169, Cloak, void, PAL_NOTHING, (uint32_t))                                                          \
    X(170, CloakInstantly, void, PAL_NOTHING, (uint32_t))                                                 \
    X(171, Decloak, void, PAL_NOTHING, (uint32_t))                                                        \
    X(172, IsCloaking, int32_t, 0, (uint32_t))                                                            \
    X(173, OrderGotoObject, void, PAL_NOTHING, (uint32_t, uint32_t, int32_t))                             \
    X(174, OrderGotoPath, void, PAL_NOTHING, (uint32_t, const char*, int32_t))                            \
    X(175, OrderStop, void, PAL_NOTHING, (uint32_t))                                                      \
    X(176, OrderPatrol, void, PAL_NOTHING, (uint32_t, const char*))                                       \
    X(177, OrderBuild, void, PAL_NOTHING, (uint32_t, const char*))                                        \
    X(178, SetBillboard, void, PAL_NOTHING, (uint32_t, const char*))                                      \
    X(179, SetTransportBillboard, void, PAL_NOTHING, (uint32_t))                                          \
    X(180, ClearBillboard, PalPtr, NULL, (uint32_t))                                                      \
    X(181, FreezeWorld, void, PAL_NOTHING, (void))                                                        \
    X(182, UnfreezeWorld, void, PAL_NOTHING, (void))                                                      \
    X(183, SetSpaceBackground, void, PAL_NOTHING, (const char*))                                          \
    X(184, PlaceTacticalCamera, void, PAL_NOTHING, (float, float, float, float, float, float))            \
    X(185, PlaceTacticalCameraOnObject, void, PAL_NOTHING, (float, float, float, uint32_t))               \
    X(186, CameraLookAtObject, void, PAL_NOTHING, (uint32_t))                                             \
    X(187, CameraLookAtPoint, void, PAL_NOTHING, (float, float, float))                                   \
    X(188, CameraLookAtPathPoint, void, PAL_NOTHING, (const char*, int32_t))                              \
    X(189, GetCameraLookPoint, PalVector3, PAL_ZERO_VECTOR, (void))                                       \
    X(190, GetCameraLookObject, uint32_t, 0, (void))                                                      \
    X(191, GetSelection, PalPtr, NULL, (void))                                                            \
    X(192, GetFirstSelected, uint32_t, 0, (void))                                                         \
    X(193, SetFocusCraft, void, PAL_NOTHING, (uint32_t, int32_t))                                         \
    X(194, Reserved194, void, PAL_NOTHING, (int32_t, int32_t, int32_t))                                   \
    X(195, Reserved195, void, PAL_NOTHING, (void))                                                        \
    X(196, Reserved196, int32_t, 0, (void))                                                               \
    X(197, GetGameEventIndex, int32_t, 0, (const char*))                                                  \
    X(198, TriggerGameEvent, void, PAL_NOTHING, (int32_t, uint32_t))                                      \
    X(199, RadarPingAtObject, void, PAL_NOTHING, (uint32_t, int32_t, int32_t))                            \
    X(200, RadarPingAtPathPoint, void, PAL_NOTHING, (const char*, int32_t, int32_t, int32_t))             \
    X(201, DontUse, int32_t, 0, (int32_t, int32_t))                                                       \
    X(202, AddOverlayText, int32_t, 0, (float, float, const char*, float, float, float, float))           \
    X(203, AddOverlayTextBlue, void, PAL_NOTHING, (float, float, const char*, float))                     \
    X(204, RemoveOverlayText, void, PAL_NOTHING, (int32_t, int32_t))                                      \
    X(205, DebugMessage, void, PAL_NOTHING, (int32_t, const char*, ...))                                  \
    X(206, ChatMessage, void, PAL_NOTHING, (float, float, float, const char*, ...))                       \
    X(207, AddCenteredOverlayText, int32_t, 0, (float, float, const char*, float))                        \
    X(208, RemoveOverlayTextAlt, void, PAL_NOTHING, (int32_t, int32_t))                                   \
    X(209, FindObjectByName, uint32_t, 0, (const char*))                                                  \
    X(210, ToBool, int32_t, 0, (int32_t))                                                                 \
    X(211, GetPathPointRef, PalPtr, NULL, (const char*, int32_t))                                         \
    X(212, GetObjectPositionRef, PalPtr, NULL, (uint32_t))                                                \
    X(213, GetPointBesideObject, PalVector3, PAL_ZERO_VECTOR, (uint32_t, uint32_t))                       \
    X(214, CreateAtPathPoint, uint32_t, 0,                                                                \
      (const char*, int32_t, const char*, int32_t, float, float, float))                                  \
    X(215, CreateNearObject, uint32_t, 0, (const char*, int32_t, uint32_t, float, float, float))          \
    X(216, CreateAtPath, uint32_t, 0, (const char*, int32_t, const char*, float))                         \
    X(217, CreateAtPathKind1, void, PAL_NOTHING, (const char*, int32_t, const char*, float))              \
    X(218, CreateAtPathKind2, void, PAL_NOTHING, (const char*, int32_t, const char*, float))              \
    X(219, ReplaceObject, uint32_t, 0, (uint32_t, const char*))                                           \
    X(220, RemoveObject, void, PAL_NOTHING, (uint32_t))                                                   \
    X(221, FadeOutObject, void, PAL_NOTHING, (uint32_t, float))                                           \
    X(222, FadeOutObjectKind1, void, PAL_NOTHING, (uint32_t, float))                                      \
    X(223, FadeOutObjectKind2, void, PAL_NOTHING, (uint32_t, float))                                      \
    X(224, RemoveAllButLights, void, PAL_NOTHING, (void))                                                 \
    X(225, RemoveTeamCraft, void, PAL_NOTHING, (int32_t, int32_t))                                        \
    X(226, SetObjectTeam, void, PAL_NOTHING, (uint32_t, int32_t))                                         \
    X(227, SetPerceivedTeam, PalPtr, NULL, (uint32_t, int32_t))                                           \
    X(228, SetObjectRace, void, PAL_NOTHING, (uint32_t, const char*))                                     \
    X(229, GetRaceName, const char*, NULL, (uint32_t))                                                    \
    X(230, GetClassRaceName, const char*, NULL, (uint32_t))                                               \
    X(231, SetCargo, void, PAL_NOTHING, (uint32_t, int32_t))                                              \
    X(232, SetPosition, void, PAL_NOTHING, (uint32_t, const char*, int32_t))                              \
    X(233, SetPositionOnPathStart, void, PAL_NOTHING, (uint32_t, const char*))                            \
    X(234, SetOrientation, PalPtr, NULL, (uint32_t, float, float, float))                                 \
    X(235, SetVelocity, PalPtr, NULL, (uint32_t, PalPtr))                                                 \
    X(236, RandomVector, PalVector3, PAL_ZERO_VECTOR, (float))                                            \
    X(237, SetAngularVelocity, PalPtr, NULL, (uint32_t, PalPtr))                                          \
    X(238, TurnToFaceObject, void, PAL_NOTHING, (uint32_t, uint32_t))                                     \
    X(239, TurnToFacePathStart, void, PAL_NOTHING, (uint32_t, const char*))                               \
    X(240, SetPathConnectivityCheck, void, PAL_NOTHING, (int32_t))                                        \
    X(241, SetWeaponsFireEnabled, void, PAL_NOTHING, (int32_t))                                           \
    X(242, GetImpulseModifier, float, 0.0f, (uint32_t))                                                   \
    X(243, SetImpulseSpeed, void, PAL_NOTHING, (uint32_t, float))                                         \
    X(244, Reserved244, void, PAL_NOTHING, (uint32_t))                                                    \
    X(245, SetMaxSpeedOverride, void, PAL_NOTHING, (uint32_t, float))                                     \
    X(246, SetAutoLevel, void, PAL_NOTHING, (uint32_t, int32_t))                                          \
    X(247, SetAllowWarp, int32_t, 0, (int32_t))                                                           \
    X(248, SetCraftMaxSpeedOverride, void, PAL_NOTHING, (uint32_t, float))                                \
    X(249, SetTargetableByTeam, PalPtr, NULL, (uint32_t, int32_t, int32_t))                               \
    X(250, SetForceOntoMap, PalPtr, NULL, (uint32_t, int32_t))                                            \
    X(251, ExplodeCraft, void, PAL_NOTHING, (uint32_t))                                                   \
    X(252, SetCanRepairSelf, PalPtr, NULL, (uint32_t, int32_t))                                           \
    X(253, SetCannotDie, PalPtr, NULL, (uint32_t, int32_t))                                               \
    X(254, SetCanBeDerelictEvenIfCannotDie, PalPtr, NULL, (uint32_t, int32_t))                            \
    X(255, FindNearestStarbase, uint32_t, 0, (uint32_t, int32_t))                                         \
    X(256, FindNearestShipyard, uint32_t, 0, (uint32_t, int32_t, int32_t))                                \
    X(257, FindNearestRepairShipyard, uint32_t, 0, (uint32_t, int32_t))                                   \
    X(258, FindNearestOtherObject, uint32_t, 0, (uint32_t))                                               \
    X(259, FindNearestFarvaultGate, uint32_t, 0, (uint32_t))                                              \
    X(260, FindNearestCraftToPathPoint, uint32_t, 0, (const char*, int32_t))                              \
    X(261, FindNearestCraft, uint32_t, 0, (uint32_t))                                                     \
    X(262, FindNearestVisibleHostile, uint32_t, 0, (uint32_t, float))                                     \
    X(263, LinkWormholes, void, PAL_NOTHING, (uint32_t, uint32_t))                                        \
    X(264, CreateSpecialFlag, int32_t, 0, (uint32_t, const char*))                                        \
    X(265, AddFlagHandleRestriction, int32_t, 0, (int32_t, int32_t, uint32_t))                            \
    X(266, AddFlagOdfRestriction, int32_t, 0, (int32_t, int32_t, const char*))                            \
    X(267, AddFlagRestriction, int32_t, 0, (int32_t, int32_t))                                            \
    X(268, ClearFlagRestrictions, void, PAL_NOTHING, (int32_t))                                           \
    X(269, MoveSpecialFlag, void, PAL_NOTHING, (int32_t, uint32_t))                                       \
    X(270, HasSpecialFlag, int32_t, 0, (uint32_t))                                                        \
    X(271, MissionFailed, void, PAL_NOTHING, (float, int32_t))                                            \
    X(272, MissionSucceeded, void, PAL_NOTHING, (float))                                                  \
    X(273, SetInputCallback, void, PAL_NOTHING, (PalPtr))                                                 \
    X(274, GetControlPointer, PalPtr, NULL, (const char*))                                                \
    X(275, SetTeamRelation, void, PAL_NOTHING, (int32_t, int32_t, int32_t))                               \
    X(276, SetTradersCanTrade, void, PAL_NOTHING, (int32_t))                                              \
    X(277, SetMaraudersCanSteal, void, PAL_NOTHING, (int32_t))                                            \
    X(278, SetObjectivesMode, void, PAL_NOTHING, (int32_t))                                               \
    X(279, LoadObjectivesText, void, PAL_NOTHING, (const char*, int32_t))                                 \
    X(280, SetPrimaryObjectiveDone, void, PAL_NOTHING, (int32_t, int32_t))                                \
    X(281, LoadObjectives, void, PAL_NOTHING, (const char*))                                              \
    X(282, ShowObjectiveDescription, void, PAL_NOTHING, (int32_t))                                        \
    X(283, SetPrimaryObjectiveDoneAlt, void, PAL_NOTHING, (int32_t, int32_t))                             \
    X(284, SetPrimaryObjectiveVisible, int32_t, 0, (int32_t, int32_t))                                    \
    X(285, SetSecondaryObjectiveDone, void, PAL_NOTHING, (int32_t, int32_t))                              \
    X(286, SetSecondaryObjectiveVisible, int32_t, 0, (int32_t, int32_t))                                  \
    X(287, SetHintState, int32_t, 0, (int32_t, int32_t))                                                  \
    X(288, ShowMessageFile, void, PAL_NOTHING, (const char*))                                             \
    X(289, FadeScreenOut, void, PAL_NOTHING, (PalPtr, float, float, int32_t, PalPtr))                     \
    X(290, FadeScreenIn, void, PAL_NOTHING, (PalPtr, float, float, int32_t, PalPtr))                      \
    X(291, ClearScreenFade, int32_t, 0, (void))                                                           \
    X(292, SetTintEnabled, PalPtr, NULL, (uint32_t, int32_t))                                             \
    X(293, Reserved293, void, PAL_NOTHING, (void))                                                        \
    X(294, Reserved294, void, PAL_NOTHING, (void))                                                        \
    X(295, SetCineractiveFarClip, void, PAL_NOTHING, (float))                                             \
    X(296, SetObjectCullingDistance, void, PAL_NOTHING, (float))                                          \
    X(297, ResetObjectCullingDistance, void, PAL_NOTHING, (void))                                         \
    X(298, PlayVoiceOver, int32_t, 0, (PalPtr, const char*, PalPtr))                                      \
    X(299, PlayMusic, int32_t, 0, (const char*))                                                          \
    X(300, NextMusic, int32_t, 0, (void))                                                                 \
    X(301, FadeOutMusic, void, PAL_NOTHING, (void))                                                       \
    X(302, AddMusicTrack, void, PAL_NOTHING, (const char*, int32_t, int32_t, float, int32_t))             \
    X(303, DisableDynamicMusic, int32_t, 0, (void))                                                       \
    X(304, EnableDynamicMusic, int32_t, 0, (void))                                                        \
    X(305, PlayMusicOnce, int32_t, 0, (const char*))                                                      \
    X(306, SetUseOwnMusicLists, void, PAL_NOTHING, (int32_t))                                             \
    X(307, PlaySoundAtPoint, int32_t, 0, (float, float, float, const char*))                              \
    X(308, WaitForEnterKey, void, PAL_NOTHING, (PalPtr))                                                  \
    X(309, IsVoiceOverDone, int32_t, 0, (int32_t))                                                        \
    X(310, StopVoiceOver, void, PAL_NOTHING, (int32_t))                                                   \
    X(311, CineractiveStart, void, PAL_NOTHING, (PalPtr, PalPtr))                                         \
    X(312, SetPositionOffsetPath, void, PAL_NOTHING, (const char*, float, int32_t))                       \
    X(313, SetPositionOffsetPoint, void, PAL_NOTHING, (float, float, float, int32_t))                     \
    X(314, SetLookOffsetPath, void, PAL_NOTHING, (const char*, float, int32_t))                           \
    X(315, SetLookOffsetPoint, void, PAL_NOTHING, (float, float, float, int32_t))                         \
    X(316, ShotAlongPathLookPath, void, PAL_NOTHING, (PalPtr, const char*, float, const char*, float))    \
    X(317, ShotAlongPathLookObject, void, PAL_NOTHING, (PalPtr, const char*, float, uint32_t))            \
    X(318, ShotAlongPathLookPathPoint, void, PAL_NOTHING,                                                 \
      (PalPtr, const char*, float, const char*, int32_t))                                                 \
    X(319, ShotAlongPath, void, PAL_NOTHING, (PalPtr, const char*, float, int32_t))                       \
    X(320, ShotObjectLookPath, void, PAL_NOTHING, (PalPtr, uint32_t, const char*, float))                 \
    X(321, ShotObjectLookObject, void, PAL_NOTHING, (PalPtr, uint32_t, uint32_t))                         \
    X(322, ShotObjectLookPathPoint, void, PAL_NOTHING, (PalPtr, uint32_t, const char*, int32_t))          \
    X(323, ShotObject, void, PAL_NOTHING, (PalPtr, uint32_t, int32_t))                                    \
    X(324, ShotPathPointLookPath, void, PAL_NOTHING, (PalPtr, const char*, int32_t, const char*, float))  \
    X(325, ShotPathPointLookObject, void, PAL_NOTHING, (PalPtr, const char*, int32_t, uint32_t))          \
    X(326, ShotPathPointLookPathPoint, void, PAL_NOTHING,                                                 \
      (PalPtr, const char*, int32_t, const char*, int32_t))                                               \
    X(327, ShotPathPoint, void, PAL_NOTHING, (PalPtr, const char*, int32_t, int32_t))                     \
    X(328, ShotPathPointFollowObject, void, PAL_NOTHING,                                                  \
      (PalPtr, const char*, int32_t, const char*, int32_t, uint32_t))                                     \
    X(329, SetConstantSpeed, void, PAL_NOTHING, (int32_t))                                                \
    X(330, ScaleSegmentSpeed, void, PAL_NOTHING, (int32_t, float))                                        \
    X(331, CineractiveEnd, void, PAL_NOTHING, (void))                                                     \
    X(332, AddLoadCallback, void, PAL_NOTHING, (PalPtr))                                                  \
    X(333, RemoveLoadCallback, void, PAL_NOTHING, (PalPtr))                                               \
    X(334, AddSaveCallback, void, PAL_NOTHING, (PalPtr))                                                  \
    X(335, RemoveSaveCallback, void, PAL_NOTHING, (PalPtr))                                               \
    X(336, WriteFloats, int32_t, 0, (PalPtr, PalPtr, int32_t, const char*))                               \
    X(337, WriteVectors, int32_t, 0, (PalPtr, PalPtr, int32_t, const char*))                              \
    X(338, WriteTimerInt, int32_t, 0, (PalPtr, PalPtr, const char*))                                      \
    X(339, WriteHotInt, int32_t, 0, (PalPtr, PalPtr, const char*))                                        \
    X(340, WriteBools, int32_t, 0, (PalPtr, PalPtr, int32_t, const char*))                                \
    X(341, WriteInts, int32_t, 0, (PalPtr, PalPtr, int32_t, const char*))                                 \
    X(342, ReadFloats, int32_t, 0, (PalPtr, PalPtr, int32_t))                                             \
    X(343, ReadVectors, int32_t, 0, (PalPtr, PalPtr, int32_t))                                            \
    X(344, ReadTimerInt, int32_t, 0, (PalPtr, PalPtr))                                                    \
    X(345, ReadHotInt, int32_t, 0, (PalPtr, PalPtr))                                                      \
    X(346, ReadBools, int32_t, 0, (PalPtr, PalPtr, int32_t))                                              \
    X(347, ReadInts, int32_t, 0, (PalPtr, PalPtr, int32_t))                                               \
    X(348, Reserved348, void, PAL_NOTHING, (const char*))                                                 \
    X(349, NewSiegeFleet, PalPtr, NULL, (void))                                                           \
    X(350, NewMoveFleet, PalPtr, NULL, (void))                                                            \
    X(351, NewAttackFleet, PalPtr, NULL, (void))                                                          \
    X(352, NewDefendFleet, PalPtr, NULL, (void))                                                          \
    X(353, Random, int32_t, 0, (int32_t))                                                                 \
    X(354, RandomScaled, float, 0.0f, (float))                                                            \
    X(355, IsOutsideMap, int32_t, 0, (uint32_t))                                                          \
    X(356, SetStarfield, void, PAL_NOTHING, (const char*, const char*))                                   \
    X(357, IsStarbase, int32_t, 0, (uint32_t))                                                            \
    X(358, RemoveFromDebriefing, void, PAL_NOTHING, (uint32_t))                                           \
    X(359, AddCraftToDebriefing, void, PAL_NOTHING, (uint32_t))                                           \
    X(360, IsElapsedTimeAbove, int32_t, 0, (float))                                                       \
    X(361, SetCanBeDecommissioned, PalPtr, NULL, (uint32_t, int32_t))                                     \
    X(362, Reserved362, void, PAL_NOTHING, (int32_t))                                                     \
    X(363, SetMasterVolume, int32_t, 0, (float))                                                          \
    X(364, SetCraftName, void, PAL_NOTHING, (uint32_t, const char*))                                      \
    X(365, GetCraftName, const char*, NULL, (uint32_t))                                                   \
    X(366, DisallowSaving, void, PAL_NOTHING, (void))                                                     \
    X(367, AllowSaving, void, PAL_NOTHING, (void))                                                        \
    X(368, TeamAllOutAttack, void, PAL_NOTHING, (int32_t))                                                \
    X(369, TeamHuntEnemies, int32_t, 0, (int32_t))                                                        \
    X(370, SetTeamDistressCallDistance, void, PAL_NOTHING, (int32_t, float))                              \
    X(371, SetTeamTimelineEra, int32_t, 0, (int32_t, int32_t, int32_t))                                   \
    X(372, AdvanceTeamEra, void, PAL_NOTHING, (int32_t))                                                  \
    X(373, AdvanceTeamTick, void, PAL_NOTHING, (int32_t))                                                 \
    X(374, GetShipyardDockedShip, uint32_t, 0, (uint32_t))                                                \
    X(375, OpenMissionChoice, void, PAL_NOTHING, (void))                                                  \
    X(376, DamageObject, int32_t, 0, (uint32_t, int32_t, int32_t))                                        \
    X(377, GetCraftTarget, uint32_t, 0, (uint32_t))                                                       \
    X(378, GetObjectRadius, float, 0.0f, (uint32_t))                                                      \
    X(379, PlaceMarker, int32_t, 0, (const char*, PalPtr, PalPtr))                                        \
    X(380, HideMarker, int32_t, 0, (const char*))                                                         \
    X(381, SetScreenMarkerTarget, int32_t, 0, (const char*, uint32_t))                                    \
    X(382, SetScreenMarkerVisible, int32_t, 0, (const char*, int32_t))                                    \
    X(383, SetTeamAllowDamage, void, PAL_NOTHING, (int32_t, int32_t))                                     \
    X(384, FireScriptModeEvent, void, PAL_NOTHING, (const char*))                                         \
    X(385, IsUseFlagSet, int32_t, 0, (uint32_t, int32_t))                                                 \
    X(386, GetUseFlagUser, uint32_t, 0, (uint32_t, int32_t))                                              \
    X(387, ClearUseFlag, void, PAL_NOTHING, (uint32_t, int32_t))                                          \
    X(388, SetUseFlagAutoReset, PalPtr, NULL, (uint32_t, int32_t, int32_t))                               \
    X(389, SetUseFlag, void, PAL_NOTHING, (uint32_t, int32_t, uint32_t))                                  \
    X(390, IsInNebula, int32_t, 0, (uint32_t))                                                            \
    X(391, CreateParticleSystem, int32_t, 0, (const char*, float, float, float, float))                   \
    X(392, SetSpaceDustEnabled, void, PAL_NOTHING, (int32_t))                                             \
    X(393, CountHumanGroups, int32_t, 0, (void))                                                          \
    X(394, IsHumanPlayer, int32_t, 0, (int32_t))                                                          \
    X(395, DeclareTeamWinner, int32_t, 0, (int32_t))                                                      \
    X(396, EliminateTeam, void, PAL_NOTHING, (int32_t))                                                   \
    X(397, ApplyUpgrade, int32_t, 0, (uint32_t, const char*))                                             \
    X(398, RemoveUpgrade, int32_t, 0, (uint32_t, const char*))                                            \
    X(399, CanApplyUpgrade, int32_t, 0, (uint32_t, const char*))                                          \
    X(400, HasUpgrade, int32_t, 0, (uint32_t, const char*))                                               \
    X(401, AwardAchievement, int32_t, 0, (const char*, int32_t))                                          \
    X(402, SetSelfDestructRadius, PalPtr, NULL, (uint32_t, float))                                        \
    X(403, SetWarpSuppressionRadius, PalPtr, NULL, (uint32_t, float))                                     \
    X(404, IsFocusEntity, int32_t, 0, (uint32_t))                                                         \
    X(405, GetTeamFocusObject, uint32_t, 0, (int32_t))                                                    \
    X(406, SetObjectFlagBit, PalPtr, NULL, (uint32_t, int32_t, int32_t))                                  \
    X(407, RefillSpecialWeapons, void, PAL_NOTHING, (uint32_t))                                           \
    X(408, IsTutorialOn, int32_t, 0, (void))                                                              \
    X(409, IsMapViewOn, int32_t, 0, (void))                                                               \
    X(410, GetHighlightedTarget, uint32_t, 0, (void))                                                     \
    X(411, GetRespawnsRemaining, int32_t, 0, (int32_t))                                                   \
    X(412, EnableDirectControlAll, void, PAL_NOTHING, (void))                                             \
    X(413, DisableDirectControlAll, void, PAL_NOTHING, (void))                                            \
    X(414, CreatePath, PalPtr, NULL, (const char*))                                                       \
    X(415, ClearPath, void, PAL_NOTHING, (const char*))                                                   \
    X(416, AppendPointToPath, void, PAL_NOTHING, (const char*, float, float, float))                      \
    X(417, InsertPointInPath, void, PAL_NOTHING, (const char*, int32_t, float, float, float))             \
    X(418, AppendPathToPath, void, PAL_NOTHING, (const char*, const char*))                               \
    X(419, GetNumberOfPointsOnPath, int32_t, 0, (const char*))

/* The operations on the rule engine's objects, in their order.
 * X(index, name, result, (argument types)) */
#define PAL_SCRIPT_OBJECT_OPS(X)                                                              \
    X(0, hot_type_AddWatcher, void, (PalPtr variable, PalPtr rule))                           \
    X(1, hot_type_RemoveWatcher, int32_t, (PalPtr variable, PalPtr rule))                     \
    X(2, hot_type_Propagate, void, (PalPtr variable))                                         \
    X(3, hot_type_IsChanged, int32_t, (PalPtr variable))                                      \
    X(4, hot_type_ClearChanged, void, (PalPtr variable))                                      \
    X(5, hot_type_MarkChanged, void, (PalPtr variable))                                       \
    X(6, hot_int_Set, void, (PalPtr variable, int32_t value))                                 \
    X(7, hot_int_GetValue, int32_t, (PalPtr variable))                                        \
    X(8, hot_float_Set, void, (PalPtr variable, float value))                                 \
    X(9, hot_float_GetValue, float, (PalPtr variable))                                        \
    X(10, timer_int_Start, void, (PalPtr timer, float seconds))                               \
    X(11, timer_int_Stop, void, (PalPtr timer))                                               \
    X(12, timer_int_Tick, void, (PalPtr timer, float dt))                                     \
    X(13, timer_int_GetRemaining, float, (PalPtr timer))                                      \
    X(14, character_GetRuleSet, PalPtr, (PalPtr character))                                   \
    X(15, character_NewScript, PalPtr, (PalPtr character, const char* name))                  \
    X(16, IIIE_AddRule, PalPtr,                                                               \
      (PalPtr ruleSet, PalCondition condition, PalAction action, const char* name))           \
    X(17, IIIE_NewRule, PalPtr,                                                               \
      (PalPtr ruleSet, PalConditionPlain condition, PalActionPlain action, const char* name)) \
    X(18, IIIE_RemoveRule, void, (PalPtr ruleSet, const char* name))                          \
    X(19, IIIE_DeleteRule, void, (PalPtr ruleSet, PalPtr rule))                               \
    X(20, script_AddStep, void, (PalPtr script, PalStep step))                                \
    X(21, NewCharacter, PalPtr, (const char* name, int32_t firingMode))                       \
    X(22, DeleteCharacter, void, (PalPtr character))                                          \
    X(23, fleet_SetUseWarp, void, (PalPtr fleet, int32_t on))                                 \
    X(24, fleet_SetStayInFormationWhileMoving, void, (PalPtr fleet, int32_t on))              \
    X(25, fleet_AddShip, void, (PalPtr fleet, uint32_t handle))                               \
    X(26, fleet_RemoveShip, int32_t, (PalPtr fleet, int32_t position))                        \
    X(27, fleet_RemoveAllShips, void, (PalPtr fleet))                                         \
    X(28, fleet_SetDestination, void, (PalPtr fleet, float x, float y, float z))              \
    X(29, fleet_SetTarget, void, (PalPtr fleet, uint32_t handle))                             \
    X(30, MoveFleet_SetFormation, void, (PalPtr fleet, int32_t formation))

/* Number of rows in PAL_SCRIPT_OBJECT_OPS, indexes 0 to 30. These rows have four columns, without
   the missing value that slot rows carry, so a macro written for one list can't be applied to the
   other. Their signatures show how the objects connect: a character comes from NewCharacter or
   GetWorldCharacter, character_GetRuleSet gives its rule set, IIIE_AddRule returns a rule of that
   set, and hot_type_AddWatcher joins a variable to that rule. The count is kept by hand, and the
   size assertion sees just the sum of both counts, so update the one whose list changed. */
#define PAL_SCRIPT_OBJECT_OP_COUNT 31

/* Five 4-byte words at offsets 0, 4, 8, 12 and 16, with no padding between them because they share
   one size and alignment. It holds plain numbers and no pointers, so its own layout is the same on
   32-bit and 64-bit builds. A module can therefore read it and compare it with the constants it
   was compiled with before it touches a function pointer, whose place depends on the lists. Keep
   the field order: a module compiled earlier reads each word at its fixed offset. */
typedef struct PalScriptHeader {
    /* At offset 0, so it stays readable even by a module whose lists differ from the game's.
       Compare it with PAL_SCRIPT_VERSION; the same number also arrives as the second argument of
       ScriptExtendInterface. */
    int32_t version;       /* 84 */
    /* Matches PAL_SCRIPT_SLOT_COUNT. It is a count and not the highest number, so a slot number n
       is within the table when 0 <= n and n < slotCount; slot 419 passes and 420 does not, since
       that position already holds operation 0. */
    int32_t slotCount;     /* 420 */
    /* The operations follow directly after the last slot, so on a 64-bit build operation n lies at
       byte 24 + (slotCount + n) * 8. Operation 0 is at 24 + 420 * 8 = 3384 and operation 30 at
       3624. Their position thus depends on slotCount too: a slot appended at the end of its list
       still moves every operation by 8 bytes. */
    int32_t objectOpCount; /* PAL_SCRIPT_OBJECT_OP_COUNT */
    /* Size of the whole table, header and padding included: 24 + (420 + 31) * 8 = 3632 on a 64-bit
       build. It gives a module a cheap check that both sides laid out the struct alike, but equal
       sizes do not prove equal contents, because swapping two rows or changing an argument type
       leaves the size as it was. The layout word covers those cases. */
    int32_t bytes;         /* sizeof(PalScriptTable) */
    /* The same kind of value that a module exports as PalScriptLayout, here for the game's side of
       the comparison. It is unsigned because the hash uses all 32 bits: 0xf8811c80 is above
       0x7fffffff and would not fit an int32_t. It ends at byte 20, and on a 64-bit build four
       bytes of padding follow so that the first pointer is aligned to 8. */
    uint32_t layout;       /* PAL_SCRIPT_LAYOUT */
} PalScriptHeader;

/* Turns a slot row into a function pointer member named after the slot. The args column brings its
   own parentheses, which keep its commas inside one macro argument and then serve as the parameter
   list. Slot 43 becomes void(*AddCommandPoints)(int32_t, float); and a variadic row such as
   DebugMessage works the same way, ellipsis included. The slot number and the missing value are
   dropped here, so a row's place in the struct comes from its position in the list and not from
   the number written in it. */
#define PAL_SCRIPT_SLOT_FIELD(slot, name, result, missing, args) result(*name) args;
/* The same for an operation row, which has no missing value column. Operation 6 becomes
   void(*hot_int_Set)(PalPtr variable, int32_t value); where the parameter names are documentation
   and have no effect on the type. The semicolon belongs to the macro because the rows are written
   without one. Both helper macros are undefined right after the struct so that they do not leak
   into the modules that include this header. */
#define PAL_SCRIPT_OP_FIELD(index, name, result, args) result(*name) args;
/* A module receives a pointer to this in ScriptExtendInterface and has to store it, since
   ScriptInit and the callbacks are not given the table again. Calls then read
   table->GetGameTime(), with argument types checked by the compiler. Both lists feed members of
   one struct, so a name may appear only once across slots and operations together; a duplicate
   fails to compile. The pointer arrives as const, which means a module reads the entries and does
   not replace them. */
typedef struct PalScriptTable {
    /* Has to remain the first member. The language guarantees that nothing precedes it, so the
       table's address is also the header's address and the version can be read without knowing how
       many pointers follow. */
    PalScriptHeader header;
    /* Expands to 420 members in list order. On a 64-bit build slot n is at byte 24 + 8 * n: slot 0
       at 24, slot 100 at 824, slot 419 at 3376. A compiled module has these offsets built in, so
       inserting, removing or reordering a row makes it call a different function than it names.
       The changed layout word is what tells such a module apart, which is why a list edit must be
       followed by a new value for PAL_SCRIPT_LAYOUT. */
    PAL_SCRIPT_SLOTS(PAL_SCRIPT_SLOT_FIELD)
    PAL_SCRIPT_OBJECT_OPS(PAL_SCRIPT_OP_FIELD)
} PalScriptTable;
#undef PAL_SCRIPT_SLOT_FIELD
#undef PAL_SCRIPT_OP_FIELD

/* FNV-1a (32 bits) of PAL_SCRIPT_LAYOUT_TEXT; the game checks it when it
 * is built. */
#define PAL_SCRIPT_LAYOUT 0xf8811c80u

/* Makes the text of one slot row for hashing: number, name, result and arguments separated by
   blanks and closed with a semicolon. Slot 43 gives "43 AddCommandPoints void (int32_t, float);".
   The # operator uses the tokens as written in the row, without expanding macros in them, and
   reduces each run of white space to one blank, so realigning the columns does not alter the hash.
   The missing value is left out on purpose of layout: changing it affects neither a call's
   signature nor its offset, and modules stay compatible. */
#define PAL_SCRIPT_SLOT_TEXT(slot, name, result, missing, args) #slot " " #name " " #result " " #args ";"
/* The same text for an operation row. Here the args column contains parameter names, so they are
   hashed too: operation 7 gives "7 hot_int_GetValue int32_t (PalPtr variable);". Renaming a
   parameter therefore changes the layout word although the function type stays the same, and
   modules built before the rename no longer match. */
#define PAL_SCRIPT_OP_TEXT(index, name, result, args) #index " " #name " " #result " " #args ";"
/* Every row yields one string literal, and the compiler joins neighbouring literals into a single
   string, slots first and operations after them. The hash depends on byte order, so moving a row
   counts as a change just like editing one. The text names types without describing them: the
   fields of PalVector3 and the signatures behind PalCondition or PalStep are not in it. It is far
   longer than the 4095 characters that C99 obliges a compiler to accept, though GCC and Clang take
   it, at most with a pedantic warning. A module that never uses the macro does not carry the
   string. */
#define PAL_SCRIPT_LAYOUT_TEXT \
    PAL_SCRIPT_SLOTS(PAL_SCRIPT_SLOT_TEXT) PAL_SCRIPT_OBJECT_OPS(PAL_SCRIPT_OP_TEXT)

/* Pointers follow the 20-byte header from offset 24 on 64-bit builds. */
#ifdef __cplusplus
#define PAL_SCRIPT_STATIC_ASSERT static_assert
#else
/* C11 offers this keyword directly, while the spelling static_assert needs <assert.h> before C23.
   Using the keyword keeps <stdint.h> the one header a module has to pull in. */
#define PAL_SCRIPT_STATIC_ASSERT _Static_assert
#endif
/* Catches a change the table's size would hide. A sixth 32-bit word would make the header 24 bytes
   and fill exactly the padding before the first pointer, so on a 64-bit build the table would keep
   its 3632 bytes and the next assertion would still pass. Here 24 no longer equals 20 and the
   build stops. */
PAL_SCRIPT_STATIC_ASSERT(sizeof(PalScriptHeader) == 20, "header of five 32-bit words");
/* Checks both hand-written counts against the lists: 24 + 451 * 8 = 3632 on a 64-bit build. One
   extra row with the counts untouched gives 3640 and stops the build. The constant 24 assumes
   pointers aligned to 8 bytes; with 4-byte pointers they would start at 20 and the size would be
   1824 against an expected 1828, so such a build is refused. Size is the one thing compared here:
   swapped rows or altered argument types pass, and are left to the layout word. */
PAL_SCRIPT_STATIC_ASSERT(sizeof(PalScriptTable) == 24 + (PAL_SCRIPT_SLOT_COUNT + PAL_SCRIPT_OBJECT_OP_COUNT) *
                                                            sizeof(void (*)(void)),
                         "one pointer per slot and operation after the header");

/* To be written once in a module, at file scope and followed by a semicolon, as the macro does not
   supply one; a second use in another source file of the same module gives a duplicate definition
   when linking. It defines a constant holding the hash from the header the module was compiled
   with, so the value stays fixed in the built file until the module is rebuilt. Being data and not
   a function, it can be looked up and compared before any of the module's entry points is called
   through a table that may not fit. */
#define PAL_SCRIPT_DECLARE_LAYOUT() PAL_SCRIPT_EXPORT const uint32_t PalScriptLayout = PAL_SCRIPT_LAYOUT

#endif
