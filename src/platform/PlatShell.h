// Opening a link with the desktop's handler for it, in place of the Windows
// shell's open verb.
// Threads: any; no shared state.
#pragma once

namespace plat {

// Runs "xdg-open" with link as its one argument, through fork and exec (never
// a shell, so nothing in the link is interpreted), detached from this process,
// and returns once the launcher is running; it does not wait for the handler.
// False when the launcher could not be started; *errorCode (when given) then
// holds the system error number. A null or empty link, or one that begins with
// '-' (it would be taken for an option), is refused with EINVAL.
bool OpenLink(const char* link, int* errorCode = nullptr);

}  // namespace plat
