// Platform tests need a QApplication; they run under the offscreen platform unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quorel {

int Main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_NO_GLIB", "1", 0);  // the event loop the program runs on
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
