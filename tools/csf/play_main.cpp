// csf-play: csf with the play mode, on the platform's media device. csf runs it for -p.
#include "csf.h"
#include "jobsettings.h"
#include "mmsystem.h"
#include "player.h"

int main(int argc, char** argv) {
  SetMediaDevice(mciSendCommand);
  return CsfMain(argc, argv, PlayFiles);
}
