#include "app/error_report.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/TApplication.h"

namespace marovia {
namespace {

// These are function-local statics, each empty until a setter stores a sink; a stored sink takes
// the text instead of the modal box.
MessageSink& ErrorSink() {
  static MessageSink sink;
  return sink;
}

MessageSink& InformationSink() {
  static MessageSink sink;
  return sink;
}

void ShowModalBox(QMessageBox::Icon icon, const QString& title, const std::string& text,
                  const QString& buttonText) {
  QMessageBox box(icon, title, QString::fromStdString(text), QMessageBox::NoButton);
  // The one button is both default and escape, so Enter and Esc both close the box; plain text
  // keeps the message from being read as markup.
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  QPushButton* button = box.addButton(buttonText, QMessageBox::AcceptRole);
  box.setDefaultButton(button);
  box.setEscapeButton(button);
  box.exec();
}

}  // namespace

std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  // The bytes compare as unsigned, so "Disk full" becomes "Disk full.", while text ending in '.'
  // or ')' stays as it is and empty text stays empty; the UTF-8 bytes of a non-ASCII last
  // character all sort above '.'.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

void ShowErrorReport(std::string_view message) {
  const std::string text = ErrorReportText(message);
  if (ErrorSink()) {
    ErrorSink()(text);
    return;
  }
  ShowModalBox(QMessageBox::Critical, QString::fromStdString(ApplicationTitle()), text,
               QMessageBox::tr("OK"));
}

void ShowInformation(std::string_view message) {
  const std::string text(message);
  if (InformationSink()) {
    InformationSink()(text);
    return;
  }
  ShowModalBox(QMessageBox::Information, QStringLiteral("Information"), text, QStringLiteral("&Yes"));
}

void SetErrorReportSink(MessageSink sink) { ErrorSink() = std::move(sink); }
void SetInformationSink(MessageSink sink) { InformationSink() = std::move(sink); }

}  // namespace marovia
