/*
 * Installs one handler for three signals; it removes the unfinished outputs and the scratch
 * folder, then lets the signal end the process.
 */
#include "interrupt.h"

#include "cscratchfolder.h"
#include "jobs/pendingoutput.h"

#include <csignal>

namespace {
const int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here.
void EndOnSignal(int signalNumber) {
  RemovePendingOutputs();
  CScratchFolder::RemoveForSignal();
  std::signal(signalNumber, SIG_DFL);
  // The signal is still blocked here, so it is delivered once the handler returns.
  std::raise(signalNumber);
}
}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : HandledSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;
  for (int s : HandledSignals) sigaction(s, &action, nullptr);
}
