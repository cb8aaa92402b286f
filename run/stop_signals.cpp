#include "run/stop_signals.h"

#include <signal.h>

#include <stdexcept>

#include "model/model.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGUSR1, SIGXCPU};
constexpr int SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

// Touched by the handler, so lock-free atomics only.
std::atomic<bool> stop_flag{false};
std::atomic<int> first_signal{0};
std::atomic<bool> installed{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal) {
    int none = 0;
    first_signal.compare_exchange_strong(none, signal);
    stop_flag.store(true);
}

} // namespace

struct stop_signals::saved {
    struct sigaction actions[SIGNAL_COUNT];
    struct sigaction file_size;
};

stop_signals::stop_signals() : previous_(new saved) {
    if (installed.exchange(true)) {
        delete previous_;
        throw std::logic_error("stop signals are installed already");
    }
    stop_flag.store(false);
    first_signal.store(0);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
    // Interrupted reads and writes go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    for (int k = 0; k < SIGNAL_COUNT; ++k) ::sigaction(STOP_SIGNALS[k], &action, &previous_->actions[k]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_->file_size);
    // A signal that came while they were blocked (inherited, or left by a
    // held run before) arrives now, at the handler.
    sigset_t set;
    sigemptyset(&set);
    for (const int s : STOP_SIGNALS) sigaddset(&set, s);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

stop_signals::~stop_signals() {
    // Once held, they stay blocked: a signal of the same burst arriving after
    // the save then waits, and the process ends with the run's own status
    // instead of being killed on its way out.
    if (held_) {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : STOP_SIGNALS) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    for (int k = 0; k < SIGNAL_COUNT; ++k) ::sigaction(STOP_SIGNALS[k], &previous_->actions[k], nullptr);
    ::sigaction(SIGXFSZ, &previous_->file_size, nullptr);
    delete previous_;
    installed.store(false);
}

const std::atomic<bool>* stop_signals::request() const { return &stop_flag; }

int stop_signals::caught() const { return first_signal.load(); }

void stop_signals::hold() {
    held_ = true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int s : STOP_SIGNALS) ::sigaction(s, &ignore, nullptr);
}

void ignore_file_size_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGXCPU: return "SIGXCPU";
    case SIGHUP: return "SIGHUP";
    case SIGKILL: return "SIGKILL";
    default: return format_message("signal %d", signal);
    }
}
