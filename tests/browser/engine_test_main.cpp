// main() of the tests that run the browser engine: the engine set up as the client sets
// it up, its files in a home of their own, Qt's texts in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "browser/engine_flags.h"
#include "browser/translations.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    qputenv(var, home.path().toUtf8());
  }
  // Cameras and microphones that exist, so that a page's request for them reaches the
  // question of permission.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
  marovia::configureBrowserEngine();
  QApplication application(argc, argv);
  if (!marovia::installChineseTranslations(application)) return 1;
  return RUN_ALL_TESTS();
}
