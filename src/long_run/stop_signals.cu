#include "long_run/stop_signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t noted = 0;

void note(int signal) { noted = signal; }

}  // namespace

void note_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes start again: only the loop looks at the note.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int stop_signal() { return noted; }

int status_of_signal(int signal) { return 128 + signal; }
