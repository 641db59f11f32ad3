// The media device on a machine without a sound server: the process is pointed at a server
// that does not exist.
#include "platform/application.h"
#include "mediadevice_p.h"
#include "platform/mediadevice.h"
#include "leftovers.h"
#include "wavefixture.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorel {

namespace {

namespace fs = std::filesystem;

// Set up before main(), removed after it.
struct ServerlessRuntime {
  // Runs during static initialisation, so the variables are set before main() begins and before a
  // test can open the device. Each setenv passes 1 to overwrite, which beats values inherited from
  // the session.
  ServerlessRuntime() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mci-noserver-XXXXXX";
    dir = mkdtemp(pattern);
    testkit::Leftovers::Folder(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // PULSE_CLIENTCONFIG names it. Without autospawn = no, the client library could start a server
    // itself and the open might succeed.
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  }
  ~ServerlessRuntime() {
    // The folder stays registered until its files are gone.
    fs::remove_all(dir);
    testkit::Leftovers::ForgetFolder(dir);
  }
  fs::path dir;
};

// Must stand above runtimeDir: objects in one source file are initialised in order of definition,
// and the reference binds to a member of this one.
const ServerlessRuntime runtime;
const fs::path& runtimeDir = runtime.dir;

class MciWithoutServer : public ::testing::Test {
protected:
  void SetUp() override {
    wave = runtimeDir / "beep.wav";
    // Four 8-bit mono samples, about 0.36 ms at 11025 Hz. The file is well formed, so a failing
    // open points at the missing output and not at the wave.
    wavefixture::WriteWave(wave, wavefixture::kFormatPcm, 1, 11025, 8, {0x10, 0xF0, 0x10, 0xF0});
  }
  void TearDown() override { fs::remove(wave); }
  fs::path wave;
};

// The open's failure is the device's whole report: nothing of it on standard error (the
// caller words it), while the toolkit's other warnings pass.
TEST_F(MciWithoutServer, OpenSaysNothingOnStandardErrorAndOtherWarningsPass) {
  TApplication application("NoServerTest");
  testing::internal::CaptureStderr();
  MCI_OPEN_PARMS open{};
  open.lpstrElementName = wave.c_str();
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_NO_AUDIO_OUTPUT);
  // The exact comparison below covers both halves: text from the open would stand before this
  // line, and a filter still swallowing warnings would leave the string empty.
  qWarning("a warning of another kind");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "a warning of another kind\n");
}

TEST_F(MciWithoutServer, OpenFailsAndGivesNoDevice) {
  MCI_OPEN_PARMS open{};
  open.lpstrElementName = wave.c_str();
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_NO_AUDIO_OUTPUT);
  EXPECT_EQ(open.wDeviceID, 0u);
  // Neither number may close, which shows that the failed open left no device behind under 0 or 1.
  for (UINT id : {0u, 1u}) {
    MCI_GENERIC_PARMS generic{};
    EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic), MCIERR_INVALID_DEVICE_ID) << id;
  }
}

// No device is open here, so the expected codes also show the order of checks. Stop with flag
// 0x10000 on device 1 gives MCIERR_BAD_FLAGS, not MCIERR_INVALID_DEVICE_ID: flags are judged
// before the device is looked up.
TEST_F(MciWithoutServer, MalformedCommandsAreRefusedBeforeAnythingHappens) {
  MCI_OPEN_PARMS open{};
  open.lpstrElementName = wave.c_str();
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  MCI_SET_PARMS set{};
  MCI_GENERIC_PARMS generic{};
  const struct {
    const char* what;
    UINT device;
    UINT command;
    DWORD flags;
    void* params;
    DWORD result;
  } cases[] = {
      {"unknown command", 1, 0x0899, 0, &generic, MCIERR_UNRECOGNIZED_COMMAND},
      {"open without the element flag", 0, MCI_OPEN, MCI_WAIT, &open, MCIERR_MISSING_PARAMETER},
      {"open without a record", 0, MCI_OPEN, MCI_OPEN_ELEMENT, nullptr, MCIERR_NULL_PARAMETER_BLOCK},
      {"open with a flag of another command", 0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_STATUS_ITEM, &open,
       MCIERR_BAD_FLAGS},
      {"status without the item flag", 1, MCI_STATUS, 0, &status, MCIERR_MISSING_PARAMETER},
      {"set without the time format flag", 1, MCI_SET, MCI_WAIT, &set, MCIERR_MISSING_PARAMETER},
      {"stop with an unknown flag", 1, MCI_STOP, 0x10000, &generic, MCIERR_BAD_FLAGS},
      {"play on no device", 1, MCI_PLAY, MCI_NOTIFY, &generic, MCIERR_INVALID_DEVICE_ID},
      {"status on no device", 9, MCI_STATUS, MCI_STATUS_ITEM, &status, MCIERR_INVALID_DEVICE_ID},
      {"stop on device 0", 0, MCI_STOP, MCI_WAIT, nullptr, MCIERR_INVALID_DEVICE_ID},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mciSendCommand(c.device, c.command, c.flags, c.params), c.result) << c.what;
}

}  // namespace

}  // namespace quorel
