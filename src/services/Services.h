// Game services and serialisation: keyed save files, object definition files
// and the packed parameter database, the class factory, the parameter-script
// language, the two random generators, the game clock, named ids and message
// routing, the job scheduler and the command line.
// Threads: the main thread, except the scheduler's workers, which run only the
// jobs handed to them.
// State: the lockstep random generator and the game clock are simulation
// state; everything else is process or presentation state.
#pragma once
