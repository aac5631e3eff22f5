/*
 * Shows the two modal boxes, or hands their text to an installed sink instead. Each sink is a
 * function-local static, so it exists at first use, and an empty one means the box is shown.
 */
#include "runtime/error_report.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "runtime/application.h"

namespace marovia {
namespace {

MessageSink& errorSink() {
  static MessageSink sink;
  return sink;
}

MessageSink& informationSink() {
  static MessageSink sink;
  return sink;
}

// The single button is both default and escape, so Enter and Escape each dismiss the box; plain
// text keeps the message from being read as markup.
void showModalBox(QMessageBox::Icon icon, const QString& title, const std::string& text,
                  const QString& buttonText) {
  QMessageBox box(icon, title, QString::fromStdString(text), QMessageBox::NoButton);
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  QPushButton* button = box.addButton(buttonText, QMessageBox::AcceptRole);
  box.setDefaultButton(button);
  box.setEscapeButton(button);
  box.exec();
}

}  // namespace

std::string errorReportText(std::string_view message) {
  std::string text(message);
  // Compared as unsigned, so non-ASCII bytes (0x80 and up) sort after '.'; for example "failed"
  // becomes "failed." while "done." stays as it is.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

void showErrorReport(std::string_view message) {
  const std::string text = errorReportText(message);
  if (errorSink()) {
    errorSink()(text);
    return;
  }
  // Written out: not every install's Qt catalogue translates the button.
  showModalBox(QMessageBox::Critical, QString::fromStdString(applicationTitle()), text,
               QStringLiteral("确定"));
}

void showInformation(std::string_view message) {
  const std::string text(message);
  if (informationSink()) {
    informationSink()(text);
    return;
  }
  showModalBox(QMessageBox::Information, QStringLiteral("Information"), text, QStringLiteral("&Yes"));
}

void setErrorReportSink(MessageSink sink) { errorSink() = std::move(sink); }
void setInformationSink(MessageSink sink) { informationSink() = std::move(sink); }

}  // namespace marovia
