// Core library: memory pools and allocators, strings and arrays, the leveled
// log, configuration variables and files, the crash handler, the file system,
// XML and the hand parser with its typed databases.
// Threads: any thread may use it; shared state (allocator, log, pools, file
// system tables) is guarded by the locks each class names.
// State: presentation and process state only; nothing here is simulation
// state, though simulation code relies on it.
#pragma once
