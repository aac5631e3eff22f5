// main() of the window tests: one application object for the whole run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The window tests need no real display unless one is asked for.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  marovia::Application application(argc, argv);
  return RUN_ALL_TESTS();
}
