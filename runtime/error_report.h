#pragma once
// The standard error report and the information box: the two kinds of message the
// user ever sees. Both are modal. Tests install a sink instead of the boxes.
#include <functional>
#include <string>
#include <string_view>

namespace marovia {

// The text the error report shows for a failure's message: a "." is appended when
// the message is not empty and its last byte sorts after "." (letters, digits and
// every non-ASCII byte do; ")" and "." do not).
std::string errorReportText(std::string_view message);

// Shows the standard error report: error icon, one button "确定" (OK), titled with the
// application title. Blocks in its own event loop until dismissed.
void showErrorReport(std::string_view message);

// Shows the information box: title "Information", information icon, one "&Yes" button.
void showInformation(std::string_view message);

// Replaces a box by a function that receives the text it would show (null: the box
// again). For tests.
using MessageSink = std::function<void(const std::string& text)>;
void setErrorReportSink(MessageSink sink);
void setInformationSink(MessageSink sink);

}  // namespace marovia
