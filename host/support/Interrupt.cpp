// SPDX-License-Identifier: MIT
#include "host/Interrupt.h"

#include <csignal>

namespace host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    if (g_signal == 0) {
        g_signal = signal;
    }
}

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls in progress go on: the run notices at its next step, and the libraries below it
    // need not cope with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kCaught) {
        sigaction(signal, &action, nullptr);
    }
}

int interruption() {
    return g_signal;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace host
