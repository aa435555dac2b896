/*
 * Turns SIGINT and SIGTERM into a flag that the program polls, for as long as an instance lives.
 */
#include "game/bots/stop_signals.h"

#include <signal.h>

#include <csignal>

namespace ferrox::bots {
namespace {

// volatile sig_atomic_t is a type that a signal handler may portably write.
volatile std::sig_atomic_t g_requested = 0;
void OnStop(int) { g_requested = 1; }

struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

}  // namespace

StopSignals::StopSignals() {
  // Cleared before the handlers go in, so a signal arriving right after isn't wiped out.
  g_requested = 0;
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, &g_oldInt);
  ::sigaction(SIGTERM, &stop, &g_oldTerm);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &g_oldInt, nullptr);
  ::sigaction(SIGTERM, &g_oldTerm, nullptr);
}

bool StopSignals::Requested() { return g_requested != 0; }

}  // namespace ferrox::bots
