#pragma once
// Text helpers of the stand-in service: UTF-8 checks and the escaping of its
// two markup languages (XML, HTML) and of message records.

#include <string>
#include <string_view>

namespace marovia::newsdesk {

// `bytes` with every byte that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// True when `text` is well-formed UTF-8 and every character is one that
// XML 1.0 can carry (tab, line feed, carriage return, and U+0020 upwards
// except surrogates, U+FFFE and U+FFFF).
bool isXmlText(std::string_view text);

// Escaped for XML element content and for attribute values in double quotes:
// &, <, >, " and carriage return (as &#13;, so that it survives end-of-line
// normalisation). A character XML cannot carry, or an ill-formed byte,
// becomes U+FFFD, so the result is always well-formed.
std::string xmlEscape(std::string_view text);

// Escaped for HTML text and quoted attribute values; ill-formed bytes become
// U+FFFD.
std::string htmlEscape(std::string_view text);

// One comma-separated field of a message record, as the client splits them:
// enclosed in double quotes (inner quotes doubled) when it holds a comma or a
// quote or starts or ends with a blank (bytes 1 to 32); otherwise unchanged.
std::string recordField(std::string_view text);

}  // namespace marovia::newsdesk
