// A private D-Bus session bus for the GUI test programs, as every desktop
// session has one: the accessibility bus and the services it starts come up
// on it when asked. Everything it started ends with the object.
#pragma once

#include "server_process.h"

#include <string>

namespace testing_support {

class SessionBus {
public:
    // Starts dbus-daemon with the session configuration in a process group of
    // its own; its address, or empty when it did not answer within 20 seconds.
    std::string Start() {
        return m_server.Start(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"}, true);
    }

    // Ends the bus and what it started (the accessibility bus and its
    // registry are in its group).
    void Stop() { m_server.Stop(); }

private:
    ServerProcess m_server;
};

} // namespace testing_support
