/*
 * Loads the qtbase and qtwebengine catalogues from Qt's translations directory. Each goes into its
 * own translator owned by the application and is then installed. The result is true only when both
 * load and install.
 */
#include "browser/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace marovia {

bool installChineseTranslations(QCoreApplication& application) {
  const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool installed = true;
  for (const char* catalogue : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
    // The application parents the translator, so an installed one lives as long as the application
    // does. One that fails to load or install is deleted below.
    auto* translator = new QTranslator(&application);
    if (translator->load(QLatin1StringView(catalogue), directory) &&
        QCoreApplication::installTranslator(translator)) {
      continue;
    }
    qWarning("translations: %s.qm not found in %s; its texts stay in English", catalogue,
             qPrintable(directory));
    delete translator;
    installed = false;
  }
  return installed;
}

}  // namespace marovia
