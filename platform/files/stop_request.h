// A process-wide request to stop what the program is doing and end: made by
// SIGINT, SIGTERM or SIGHUP once CatchStopSignals has run, or by RequestStop.
// Long work (reading a mail, writing its pages) polls StopRequested and ends
// early; the main loop learns of a signal through the wake-up descriptor.
#pragma once

namespace platform {

// True once a stop was requested. Cheap enough for every buffer refill.
bool StopRequested() noexcept;
// Requests a stop. Async-signal-safe.
void RequestStop() noexcept;
// Withdraws the request and empties the wake-up descriptor.
void ResetStopRequest() noexcept;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that request a stop and make
// the wake-up descriptor readable. Returns that descriptor (non-blocking, one
// byte per signal), or -1 when it cannot be made. Installing twice keeps the
// first installation.
int CatchStopSignals() noexcept;
// Puts the previous handlers back. The descriptor stays valid.
void ReleaseStopSignals() noexcept;

} // namespace platform
