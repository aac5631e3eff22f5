#include "request_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text.h"

namespace marovia::newsdesk {
namespace {

constexpr std::size_t kLoggedBodyBytes = 64 * 1024;

void AppendKey(std::string& line, std::string_view key) {
    if (line.size() > 1) line += ',';
    line += '"';
    line += key;
    line += "\":";
}

void AppendString(std::string& line, std::string_view key, std::string_view value) {
    AppendKey(line, key);
    line += JsonQuote(value);
}

void AppendSoapFields(std::string& line, const SoapLogFields& soap) {
    AppendString(line, "soapaction", soap.soapAction);
    AppendString(line, "op", soap.operation);
    AppendKey(line, "args");
    line += '{';
    for (std::size_t i = 0; i < soap.arguments.size(); ++i) {
        if (i > 0) line += ',';
        line += JsonQuote(soap.arguments[i].name) + ':' + JsonQuote(soap.arguments[i].value);
    }
    line += '}';
    AppendString(line, "body", std::string_view(soap.body).substr(0, kLoggedBodyBytes));
    if (!soap.error.empty()) AppendString(line, "error", soap.error);
    if (!soap.faultMode.empty()) AppendString(line, "fault", soap.faultMode);
}

} // namespace

std::string FormatLogLine(const LogEntry& entry) {
    std::string line = "{";
    AppendKey(line, "t");
    line += std::to_string(entry.timeMs);
    AppendString(line, "method", entry.method);
    AppendString(line, "path", entry.path);
    AppendString(line, "query", entry.query);
    AppendString(line, "user_agent", entry.userAgent);
    if (entry.soap) AppendSoapFields(line, *entry.soap);
    line += '}';
    return line;
}

RequestLog::RequestLog(const std::string& path) {
    if (path.empty()) return;
    m_file.reset(std::fopen(path.c_str(), "a"));
    if (!m_file) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

void RequestLog::Write(const LogEntry& entry) {
    if (!m_file) return;
    std::string line = FormatLogLine(entry);
    line += '\n';
    std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_file.get());
    std::fflush(m_file.get());
}

} // namespace marovia::newsdesk
