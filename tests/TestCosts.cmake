# Read by ctest after the discovered test lists: the longest tests start
# first (the integration scripts' costs stand beside their timeouts). A fresh
# build has no timings of its own, so without these ctest starts them in list
# order and a long one begun near the end stretches the whole run. Figures are
# seconds under the sanitizer build or the normal one, whichever is longer.
cmake_policy(VERSION 3.16)
set(_palisade_costs
  # The chain: the program's battle, then the script that replays it.
  "BattleMilestoneTest.TheSkirmishIsFoughtToItsEndTheSameWayOnEveryRoad=400"
  "BattleSoundsTest.FireBurnsHitsDeathsAndBlastsAreHeardWhenTheyHappen=90"
  "LockstepSilentNode.TheOthersVoteTheSilentNodeOutAtOneCycleAndPlayOnInStep=55"
  "LockstepUdp.FourNodesAgreeOnEveryCycleAndFindTheOneThatDrifts=50"
  "CameraKeysSkirmish.EachCameraKeyAndTheWheelChangeThePictureWithinOneSecondFromTheFirstFrame=50"
  "StrategicMilestone.TheComputerBeatsTheIdlePlayerTheSameOnEveryRoad=48"
  "CampaignMission.PlayedThroughBySdlEventsToTheDebriefingAndAgainAlike=44"
  "MainMenu800.TheMultiplayerRowSwitchesToTheConnectionScreen=39"
  "LoadSaveContinue.ASkirmishSavedWhileABeamBurnsGoesOnExactly=34"
  "DrawnEqualsHeadlessTest.ThousandCyclesDrawnGiveTheHeadlessChecksums=32")

foreach(_entry IN LISTS _palisade_costs)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _cost)
  set_tests_properties("${_name}" PROPERTIES COST "${_cost}")
endforeach()
