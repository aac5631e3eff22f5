#pragma once
// marovia-tool's JSON: documents built with nlohmann's ordered_json (members stay in
// the order they were added) and printed on one line as the tool always has, with ", "
// between members and elements and ": " after each key.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace marovia::tool {

using Json = nlohmann::ordered_json;

// value on one line. A byte of a text that belongs to no well-formed UTF-8 sequence
// stands for the character of its own value (U+0080 to U+00FF), so that the output is
// always JSON and no byte of the text is lost.
std::string jsonLine(const Json& value);

// text as a JSON string, by the same rules; the plain output quotes texts with it so
// that empty ones, blanks and control characters show.
std::string jsonQuoted(std::string_view text);

}  // namespace marovia::tool
