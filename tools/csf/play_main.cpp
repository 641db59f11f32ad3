// csf-play: csf with the play mode, on the platform's media device. csf runs it for -p.
#include "csf.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"
#include "player.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorel {

int Main(int argc, char** argv) {
  SetMediaDevice(mciSendCommand);
  const int status = CsfMain(argc, argv, PlayFiles);
  // Every device is closed and every file reported by now. The connection to the sound server
  // keeps a thread of its own to the end, beside which no exit handler needs to run (the
  // toolkit's teardown in them raced with such a thread before), so the process ends here.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
