/*
 * Replaces the handlers of three signals while a stop_signals object lives: the first signal is
 * noted for requested() to report, a later one gets the default action.
 */
#include "driver/stop_signals.hpp"

#include <csignal>

#include "common/files.hpp"

namespace vardek {
namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction previous[3];

extern "C" void on_stop_signal(int sig) {
    if (stop_requested() != 0) {
        // A second signal: end at once, as the signal would without a handler.
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one takes effect when
        // the handler returns.
        std::raise(sig);
        return;
    }
    note_stop_request(sig);
}

}  // namespace

stop_signals::stop_signals() {
    note_stop_request(0);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(handled[i], &action, &previous[i]);
}

stop_signals::~stop_signals() {
    for (int i = 0; i < 3; ++i) sigaction(handled[i], &previous[i], nullptr);
}

int stop_signals::requested() { return stop_requested(); }

}  // namespace vardek
