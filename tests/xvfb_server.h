// A private Xvfb server for the GUI test programs: started on a display number
// it picks itself, ended with the object (or with the tests' process).
#pragma once

#include "server_process.h"

#include <string>

namespace testing_support {

class XvfbServer {
public:
    // Starts Xvfb on a display number of its own choosing; the display's name, or
    // empty when the server did not come up within 20 seconds.
    std::string Start() {
        const std::string number = m_server.Start({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp",
                                                   "-screen", "0", "1280x1024x24", "-noreset"},
                                                  false);
        return number.empty() ? std::string() : ":" + number;
    }

private:
    ServerProcess m_server;
};

} // namespace testing_support
