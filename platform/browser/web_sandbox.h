// The engine's sandbox for the web process: whether it can run here, and the
// folders it may read.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SandboxPlan {
    bool usable = false;
    std::vector<std::string> readOnlyFolders; // canonical, each once
    std::string whyNot;                       // when not usable
};

// The places the engine itself makes or binds in the sandbox: first its
// runtime folder, where it makes the bus proxies' files (in webkitgtk/), then
// its cache folder when that is another, bound at its own path. A read-only
// folder that holds the first hides what the engine makes there.
std::vector<std::string> EngineOwnedPlaces();

// Which of the candidates the sandbox may read, the page folder first. A
// candidate is left out when it is a system tree, a whole home, holds the
// engine's runtime folder or lies inside it (where the windows' sockets are). Empty when the page
// folder itself is left out. Pure: tests call it with layouts of their own.
std::vector<std::string> SafeSandboxFolders(const std::string& pageFolder,
                                            const std::vector<std::string>& others,
                                            const std::vector<std::string>& enginePlaces,
                                            const std::string& home);

// For a new view, as the process's folders are now (a layout is tried once);
// when the sandbox cannot run, says why on standard error, each reason once.
SandboxPlan WebSandbox();

// The engine's records of its sandboxed processes, $XDG_RUNTIME_DIR/.flatpak/
// webkit-PID-N: removes those of this process, or, with `deadOnly`, those of
// processes that no longer run.
void RemoveSandboxRecords(bool deadOnly);

} // namespace platform
