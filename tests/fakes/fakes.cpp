/*
 * Recording browser views that log each Navigate, Refresh and Stop as "name what" into a shared
 * BrowserLog. A view can be made to fail once through refuseNext. A factory builds such views for
 * any kind.
 */
#include "tests/fakes/fakes.h"

#include <algorithm>

namespace marovia::testing {

RecordingBrowser::RecordingBrowser(BrowserLog& log, const QString& name, QWidget* parent)
    : QWidget(parent), m_log(log) {
  setObjectName(name);
}

void RecordingBrowser::record(const std::string& what) {
  const std::string name = objectName().toStdString();
  // A refused call removes one matching entry, throws, and is not logged.
  const auto refused = std::find(m_log.refuseNext.begin(), m_log.refuseNext.end(), name);
  if (refused != m_log.refuseNext.end()) {
    m_log.refuseNext.erase(refused);
    throw EBrowserError("the view refused " + what);
  }
  m_log.calls.push_back(name + " " + what);
}

void RecordingBrowser::navigate(const QString& address) { record("Navigate " + address.toStdString()); }
void RecordingBrowser::refresh() { record("Refresh"); }
void RecordingBrowser::stop() { record("Stop"); }

BrowserFactory recordingBrowsers(BrowserLog& log) {
  // Captures the log by reference, so it must outlive the factory and every view it makes; the
  // kind is ignored.
  return [&log](BrowserKind, const QString& name, QWidget* parent) -> BrowserView* {
    return new RecordingBrowser(log, name, parent);
  };
}

}  // namespace marovia::testing
