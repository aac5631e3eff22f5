#include "browser/engine_flags.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace marovia {

std::string EngineCommandLine(std::string_view fromEnvironment) {
  std::string line(kEngineSwitches);
  if (fromEnvironment.find_first_not_of(' ') != std::string_view::npos) {
    line += ' ';
    line += fromEnvironment;
  }
  return line;
}

void ConfigureBrowserEngine() {
  Q_ASSERT(QCoreApplication::instance() == nullptr);
  const QByteArray current = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string line = EngineCommandLine(std::string_view(current.constData(), std::size_t(current.size())));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(line.data(), qsizetype(line.size())));
  // The views draw through Qt Quick; without this it would start OpenGL for them.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // The engine still probes the window system for an OpenGL context at start, and
  // on X11 that loads the whole driver; with no integration it finds none and draws
  // in software as it would anyway. (Only together with the software scene graph
  // above: Qt Quick's OpenGL renderer cannot start without an integration.)
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace marovia
