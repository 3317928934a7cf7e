// Window markers: each main window listens on a Unix socket of its own in the
// runtime folder, so that a second copy of the program can find it and hand it
// a file. The socket's modification time says when the window was last active.
//
// The hand-over message: the bytes "WndPemblor", the text's length as 4 bytes
// (most significant first), then the text. A window takes messages only from
// processes of its own user and hands them on in the order they came.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

typedef struct _GSocket GSocket;

namespace platform {

// Longest hand-over text taken: more than any command line holds.
inline constexpr std::size_t kMaxHandOverText = 16 * 1024 * 1024;

// The receiving side, the marker of one window.
class WindowMarker {
public:
    using Handler = std::function<void(const std::string& text)>;

    WindowMarker();
    ~WindowMarker();
    WindowMarker(const WindowMarker&) = delete;
    WindowMarker& operator=(const WindowMarker&) = delete;

    // Makes the marker and listens on it; every hand-over reaches onHandOver on
    // the main loop (GLib's default main context). False when there is no
    // usable runtime folder or no socket could be made there.
    bool Set(Handler onHandOver);
    bool IsSet() const { return m_pListener != nullptr; }
    // The window was activated: its marker comes first for the next copy.
    void Touch();
    // Removes the marker and stops listening; onHandOver is not called again.
    void Remove();
    // The marker's name inside the runtime folder; empty when not set.
    std::string Name() const;

private:
    struct Listener;
    std::shared_ptr<Listener> m_pListener;
};

// The sending side: a marked window that listens, as the enumeration gives it.
class RunningWindow {
public:
    RunningWindow() = default;
    ~RunningWindow();
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    // Sends one hand-over message; false when it could not be sent whole
    // within a few seconds. The window restores itself and shows the text.
    bool HandOver(const std::string& text);
    const std::string& Name() const { return m_name; }

private:
    friend std::size_t VisitRunningWindows(const std::function<bool(RunningWindow&)>& visit);
    enum class Reach { Connected, Stale, Unreachable };
    Reach Connect(int dirFd, const std::string& folderPath, const std::string& name);

    GSocket* m_pSocket = nullptr;
    std::string m_name;
};

// Calls visit for every marked window that listens, the most recently active
// first, until it returns false. A marker that nobody listens on, and anything
// else under a marker's name that is not a folder, is removed on the way.
// Returns the number of windows visited.
std::size_t VisitRunningWindows(const std::function<bool(RunningWindow&)>& visit);

// Removes the markers of windows that have ended without removing them.
void RemoveStaleMarkers();

} // namespace platform
