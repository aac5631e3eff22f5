#include "browser/downloads.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace marovia {
namespace {

struct PageFormat {
  const char* filter;  // UTF-8
  const char* suffix;
  QWebEngineDownloadRequest::SavePageFormat format;
};

// The first is the one offered.
constexpr PageFormat kPageFormats[] = {
    {"网页，单个文件 (*.mhtml *.mht)", "mhtml", QWebEngineDownloadRequest::MimeHtmlSaveFormat},
    {"网页，仅 HTML (*.html *.htm)", "html", QWebEngineDownloadRequest::SingleHtmlSaveFormat},
};

const PageFormat& pageFormatFor(const QString& filter) {
  for (const PageFormat& format : kPageFormats) {
    if (filter == QString::fromUtf8(format.filter)) return format;
  }
  return kPageFormats[0];
}

// The window of the view whose page asked, if it still has one.
QWidget* dialogParent(const QWebEngineDownloadRequest& download) {
  if (download.page() == nullptr) return nullptr;
  QWebEngineView* view = QWebEngineView::forPage(download.page());
  return view != nullptr ? view->window() : nullptr;
}

void askWhereToSave(QWebEngineDownloadRequest& download) {
  // Already accepted by whoever started it with a path of its own.
  if (download.state() != QWebEngineDownloadRequest::DownloadRequested) return;
  const bool isPage = download.isSavePageDownload();
  QFileDialog dialog(dialogParent(download),
                     isPage ? QStringLiteral("保存网页") : QStringLiteral("保存文件"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString directory = download.downloadDirectory();
  dialog.setDirectory(QDir(directory).exists() ? directory : QDir::homePath());
  if (isPage) {
    QStringList filters;
    for (const PageFormat& format : kPageFormats) filters << QString::fromUtf8(format.filter);
    dialog.setNameFilters(filters);  // a change of type changes the name's suffix
  }
  dialog.selectFile(download.downloadFileName());
  // Not accepted, the engine drops the download when this returns.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

  QString path = dialog.selectedFiles().constFirst();
  if (isPage) {
    const PageFormat format = pageFormatFor(dialog.selectedNameFilter());
    if (QFileInfo(path).suffix().isEmpty()) path += u'.' + QLatin1StringView(format.suffix);
    download.setSavePageFormat(format.format);
  }
  const QFileInfo file(path);
  download.setDownloadDirectory(file.absolutePath());
  download.setDownloadFileName(file.fileName());
  download.accept();
}

}  // namespace

void saveDownloadsWhereAsked(QWebEngineProfile& profile) {
  QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                   [](QWebEngineDownloadRequest* download) { askWhereToSave(*download); });
}

}  // namespace marovia
