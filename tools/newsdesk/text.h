#pragma once
// Text helpers of the stand-in service: UTF-8 checks and the escaping of its
// three output languages (XML, HTML, JSON) and of message records.

#include <string>
#include <string_view>

namespace marovia::newsdesk {

// `bytes` with every byte that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// True when `text` is well-formed UTF-8 and every character is one that
// XML 1.0 can carry (tab, line feed, carriage return, and U+0020 upwards
// except surrogates, U+FFFE and U+FFFF).
bool IsXmlText(std::string_view text);

// Escaped for XML element content and for attribute values in double quotes:
// &, <, >, " and carriage return (as &#13;, so that it survives end-of-line
// normalisation). A character XML cannot carry, or an ill-formed byte,
// becomes U+FFFD, so the result is always well-formed.
std::string XmlEscape(std::string_view text);

// Escaped for HTML text and quoted attribute values; ill-formed bytes become
// U+FFFD.
std::string HtmlEscape(std::string_view text);

// A JSON string literal, quotes included, for any bytes: control characters
// are escaped and ill-formed UTF-8 becomes U+FFFD.
std::string JsonQuote(std::string_view bytes);

// One comma-separated field of a message record, as the client splits them:
// enclosed in double quotes (inner quotes doubled) when it holds a comma or a
// quote or starts or ends with a blank (bytes 1 to 32); otherwise unchanged.
std::string RecordField(std::string_view text);

} // namespace marovia::newsdesk
