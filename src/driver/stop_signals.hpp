// Stopping a run cleanly on SIGINT, SIGTERM or SIGHUP: the first signal asks
// the accounting to end the run at the next frame boundary (tables and
// checkpoint written); a second one ends the process at once.
#pragma once

namespace vardek {

// Installs the handlers for its lifetime and restores the previous ones after.
class stop_signals {
public:
    stop_signals();
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    // The number of the signal that asked to stop, or 0.
    static int requested();
};

}  // namespace vardek
