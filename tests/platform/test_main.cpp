// Platform tests need a QApplication; they run under the offscreen platform unless told otherwise.
#include "temp_folder.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quorel {

int Main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_NO_GLIB", "1", 0);  // the event loop the program runs on
  ::testing::InitGoogleTest(&argc, argv);
  // Qt wants the user's runtime folder (mode 0700) and warns without one. Each test process
  // has a private one, so that no test meets the session's own (a running Quorel's socket).
  testkit::TempFolder runtime("quorel-test-runtime");
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
