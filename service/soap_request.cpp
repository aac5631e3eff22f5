// Writing a call's request: the SOAP envelope as text, straight to bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "service/errors.h"
#include "service/soap_converter.h"

namespace marovia {
namespace {

// Appends text with the escapes XML needs: &, < and > always, a carriage return as a
// reference (a parser would read a raw one as a line feed), and in an attribute value
// also the quote, tab and line feed.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += ch;
        break;
    }
  }
}

// The first character of text that no XML 1.0 document can hold, as "U+XXXX", or
// "byte 0xXX" where text is not well-formed UTF-8; empty when all of it can go. A
// control character below U+0020 other than tab, line feed and carriage return is not
// allowed even as a character reference, so such text has no XML form at all.
std::string firstUnwritable(std::string_view text) {
  char name[24];
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, code = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, code = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, code = lead & 0x07u, smallest = 0x10000;
    else if (lead >= 0x80)
      length = 0;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
      if ((next & 0xC0u) != 0x80u) {
        length = 0;
        break;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (length == 0 || code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      std::snprintf(name, sizeof name, "byte 0x%02X", lead);
      return name;
    }
    const bool xmlChar = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!xmlChar) {
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      return name;
    }
    at += length;
  }
  return {};
}

std::string argumentText(const Argument& argument) {
  if (const auto* text = std::get_if<std::string_view>(&argument)) return std::string(*text);
  return std::to_string(std::get<std::int32_t>(argument));
}

}  // namespace

std::string encodeRequest(std::string_view namespaceUri, const Operation& operation,
                          std::span<const Argument> arguments) {
  if (arguments.size() != operation.parameters.size()) {
    throw Exception(std::string(operation.name) + " takes " + std::to_string(operation.parameters.size()) +
                    " arguments, not " + std::to_string(arguments.size()));
  }
  // The operation element declares the service namespace as NS1. Its parameters are
  // unqualified; each names its type with the nearest declarations of the schema
  // namespaces, which are the operation element's own should the service namespace be
  // one of them.
  const std::string_view typeAttribute = namespaceUri == kXmlSchemaInstanceNs ? "NS1:type" : "xsi:type";
  const std::string_view typePrefix = namespaceUri == kXmlSchemaNs ? "NS1:" : "xsd:";

  std::string out;
  out.reserve(1024);
  out += "<?xml version=\"1.0\"?>\n";
  out +=
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  out += "<NS1:";
  out += operation.name;
  out += " xmlns:NS1=\"";
  appendEscaped(out, namespaceUri, true);
  out += '"';
  if (operation.parameters.empty()) {
    out += "/>";
  } else {
    out += '>';
    for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
      const Parameter& parameter = operation.parameters[i];
      const std::string text = argumentText(arguments[i]);
      if (const std::string bad = firstUnwritable(text); !bad.empty()) {
        throw Exception(std::string(operation.name) + ": " + std::string(parameter.name) + " holds " + bad +
                        ", which a SOAP request cannot carry");
      }
      out += '<';
      out += parameter.name;
      out += ' ';
      out += typeAttribute;
      out += "=\"";
      out += typePrefix;
      out += parameter.type == XsdType::Int ? "int" : "string";
      out += "\">";
      appendEscaped(out, text, false);
      out += "</";
      out += parameter.name;
      out += '>';
    }
    out += "</NS1:";
    out += operation.name;
    out += '>';
  }
  out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

}  // namespace marovia
