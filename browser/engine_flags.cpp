#include "browser/engine_flags.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

#include "platform/assistive_technology.h"

namespace marovia {
namespace {

constexpr const char* kEngineAccessibility = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

}  // namespace

std::string engineCommandLine(std::string_view fromEnvironment) {
  std::string line(kEngineSwitches);
  if (fromEnvironment.find_first_not_of(' ') != std::string_view::npos) {
    line += ' ';
    line += fromEnvironment;
  }
  return line;
}

void configureBrowserEngine() {
  Q_ASSERT(QCoreApplication::instance() == nullptr);
  const QByteArray current = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string line =
      engineCommandLine(std::string_view(current.constData(), std::size_t(current.size())));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(line.data(), qsizetype(line.size())));
  // The views draw through Qt Quick; without this it would start OpenGL for them.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // The engine still probes the window system for an OpenGL context at start, and
  // on X11 that loads the whole driver; with no integration it finds none and draws
  // in software as it would anyway. (Only together with the software scene graph
  // above: Qt Quick's OpenGL renderer cannot start without an integration.)
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  // Asked only when it would change something: a setting of the user's costs no call.
  if (!qEnvironmentVariableIsSet(kEngineAccessibility) && assistiveTechnologyActive())
    qputenv(kEngineAccessibility, "1");
  quietenEngineStart();
}

namespace {

QtMessageHandler g_nextHandler = nullptr;

// The window system says this when it finds no OpenGL, which is what the settings
// above ask for; nothing is wrong.
constexpr QLatin1StringView kNoOpenGl("QXcbIntegration: Cannot create platform OpenGL context");

void dropExpectedChatter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(kNoOpenGl)) return;
  if (g_nextHandler != nullptr) g_nextHandler(type, context, message);
}

}  // namespace

void quietenEngineStart() {
  // The engine's description of its set-up, the window system's note that there is no
  // OpenGL (none is wanted), and what the service's pages write to their consoles.
  // QT_LOGGING_RULES in the environment still overrides these.
  QLoggingCategory::setFilterRules(
      QStringLiteral("qt.webenginecontext.info=false\n"
                     "qt.qpa.gl.warning=false\n"
                     "js.info=false\n"
                     "js.warning=false"));
  if (g_nextHandler == nullptr) g_nextHandler = qInstallMessageHandler(dropExpectedChatter);
}

}  // namespace marovia
