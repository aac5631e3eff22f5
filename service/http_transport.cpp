#include "service/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "service/errors.h"

namespace marovia {
namespace {

constexpr const char* kUserAgent = "Marovia SOAP 1.2";

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// A list of request header lines for CURLOPT_HTTPHEADER.
class HeaderList {
 public:
  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(m_list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();  // the list is as it was
    (void)m_list.release();
    m_list.reset(grown);
  }
  curl_slist* get() const { return m_list.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListDeleter> m_list;
};

char lowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool isHttpOrHttps(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr)
    return false;
  const bool supported = equalsNoCase(scheme, "http") || equalsNoCase(scheme, "https");
  curl_free(scheme);
  return supported;
}

// Whether a Content-Length value declares more than limit bytes: the digits after an
// optional '+', up to the first other character; a number too large for 64 bits counts
// as the largest. (curl has refused a negative length before.)
bool declaresMoreThan(std::string_view value, std::size_t limit) {
  if (value.starts_with('+')) value.remove_prefix(1);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  return error == std::errc::result_out_of_range || (error == std::errc() && length > limit);
}

// The state of one exchange, shared with curl's callbacks. A callback never lets an
// exception through curl: it keeps it here and answers curl so that the transfer
// stops, and the exchange throws it once curl has returned.
struct Transfer {
  std::string_view url;
  std::string_view action;
  std::size_t maxReplySize = 0;
  int status = 0;  // of the last response read, interim ones included; 0 before one
  std::string reason;
  std::string contentType;  // the first Content-Type of the response
  bool haveContentType = false;
  std::string body;
  std::exception_ptr pending;

  // The body of such a status is not read; 500 carries the SOAP fault.
  bool statusIsError() const { return status >= 300 && status != 500; }

  template <class Handler>
  static std::size_t shielded(void* user, Handler&& handler) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    try {
      return handler(*transfer);
    } catch (...) {
      transfer->pending = std::current_exception();
      return 0;  // stops the transfer
    }
  }
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    return shielded(user, [&](Transfer& t) { return t.header(std::string_view(data, size * count)); });
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    return shielded(user, [&](Transfer& t) { return t.bodyPart(std::string_view(data, size * count)); });
  }

  std::size_t header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      statusLine(line);
      return line.size();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    if (!haveContentType && equalsNoCase(name, "Content-Type")) {
      haveContentType = true;
      if (value.size() <= 255) contentType = value;  // a longer value is not kept
    } else if (equalsNoCase(name, "Content-Length") && status >= 200 && !statusIsError() &&
               declaresMoreThan(value, maxReplySize)) {
      // Ends the exchange before any of the body is read.
      pending = std::make_exception_ptr(tooLarge());
      return 0;
    }
    return line.size();
  }

  // A new response begins (an interim one too): "HTTP/x.y SSS reason".
  void statusLine(std::string_view line) {
    status = 0;
    reason.clear();
    contentType.clear();
    haveContentType = false;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    std::string_view rest = line.substr(space + 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, isDigit)) return;
    std::from_chars(rest.data(), rest.data() + 3, status);
    rest.remove_prefix(3);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    reason = rest;
  }

  std::size_t bodyPart(std::string_view data) {
    if (statusIsError()) return 0;
    if (data.size() > maxReplySize - body.size()) {
      pending = std::make_exception_ptr(tooLarge());
      return 0;
    }
    body += data;
    return data.size();
  }

  ESOAPHTTPException tooLarge() const {
    return ESOAPHTTPException("The reply is larger than " + std::to_string(maxReplySize) + " bytes" +
                              suffix());
  }

  std::string suffix() const { return " - URL:" + std::string(url) + " - SOAPAction:" + std::string(action); }
};

// curl's own text for a failure: its error buffer, else the code's description; at
// most 255 characters, no line break at the end.
ESOAPHTTPException curlError(CURLcode code, const char* errorBuffer, const Transfer& transfer) {
  std::string text = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
  if (text.size() > 255) text.resize(255);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return ESOAPHTTPException(text + transfer.suffix());
}

}  // namespace

HttpTransport::HttpTransport(std::string url, HttpLimits limits) : m_url(std::move(url)), m_limits(limits) {
  initCurl();
  if (!isHttpOrHttps(m_url)) {
    throw ESOAPHTTPException("Invalid url '" + m_url + "' - only supports 'http' and 'https' schemes");
  }
}

SoapReply HttpTransport::exchange(std::string_view action, std::string_view request) {
  m_lastStatus = 0;
  m_lastMimeBoundary.clear();
  Transfer transfer;
  transfer.url = m_url;
  transfer.action = action;
  transfer.maxReplySize = m_limits.maxReplySize;

  // The request's own headers, in this order; curl's Expect and Accept are left out.
  HeaderList headers;
  headers.add("SOAPAction: \"" + std::string(action) + "\"");
  headers.add("Content-Type: text/xml");
  headers.add("Connection: Keep-Alive");
  headers.add("Expect:");
  headers.add("Accept:");

  char errorBuffer[CURL_ERROR_SIZE] = "";
  const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw curlError(CURLE_FAILED_INIT, errorBuffer, transfer);
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // Certificates are verified over https (curl's default, said here once).
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_limits.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_limits.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.empty() ? "" : request.data());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);
  m_lastStatus = transfer.status;
  if (transfer.statusIsError()) {
    throw ESOAPHTTPException(transfer.reason + " (" + std::to_string(transfer.status) + ") - '" + m_url + "'",
                             transfer.status);
  }
  if (transfer.pending) std::rethrow_exception(transfer.pending);
  if (result != CURLE_OK) throw curlError(result, errorBuffer, transfer);
  m_lastMimeBoundary = mimeBoundaryOf(transfer.contentType);
  if (equalsNoCase(transfer.contentType, "text/plain") || equalsNoCase(transfer.contentType, "text/html")) {
    throw ESOAPHTTPException("Received content of invalid Content-Type setting: " + transfer.contentType +
                             " - SOAP expects \"text/xml\"");
  }
  return {std::move(transfer.body), m_lastMimeBoundary};
}

std::string mimeBoundaryOf(std::string_view contentType) {
  if (!equalsNoCase(contentType.substr(0, 17), "multipart/related")) return {};
  const std::size_t at = contentType.find("boundary=");
  if (at == std::string_view::npos) return {};
  std::string_view boundary = contentType.substr(at + 9);
  return std::string(boundary.substr(0, boundary.find(';')));
}

}  // namespace marovia
