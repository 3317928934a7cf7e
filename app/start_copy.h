// What a start of the program decides before it opens any window, with GLib
// and GIO alone: whether a running window takes its file. The window itself is
// a program of its own (pemblor-window), which the start runs in its place,
// in the same process, when it must open a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance_lock.h"
#include "window_marker.h"

// The name of the lock every copy of the program holds.
inline constexpr char kInstanceMutexName[] = "MutexPemblor";

// The arguments after the program name, one space between two of them.
std::string JoinedArguments(const std::vector<std::string>& args);

// The text a copy hands over: a relative name of an existing file is made
// absolute against this process's working directory, so that the receiving
// window, which works in a folder of its own, finds the same file; anything
// else (an absolute path, a URI, a name that is no file here) is unchanged.
std::string HandOverText(const std::string& joined);

// Hands the joined arguments to a marked window (the most recently active
// one, as HandsOverToRunningWindow picks it).
void HandOverToWindow(platform::RunningWindow& window, const std::string& joined);

// Takes "MutexPemblor" into lock (nothing is held without a usable runtime
// folder). A second copy with recycling on then hands its command line (args:
// the program name, then the arguments) to the running window and returns
// true: this copy ends here, whether or not a window was found.
bool HandsOverToRunningWindow(const std::vector<std::string>& args, platform::InstanceLock& lock);

// How the start hands its decision to the window program: the held lock's
// descriptor (-1 for none), what was said about the runtime folder, and the
// command line (the program name, then the arguments) untouched.
struct WindowStart {
    int nLockFd = -1;
    std::string notice;
    std::vector<std::string> args;
};

// The window program's command line for a start: argv[0] is the start's own,
// then "--lock-fd=N", "--runtime-notice=TEXT", "--" and the arguments.
std::vector<std::string> WindowCommandLine(const WindowStart& start);
// The start a command line of WindowCommandLine carries; none for any other
// command line (the window program started by itself decides on its own).
std::optional<WindowStart> ParseWindowCommandLine(const std::vector<std::string>& argv);
