#include "service/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "service/c_handles.h"
#include "service/callback_shield.h"
#include "service/errors.h"
#include "service/transport_messages.h"

namespace marovia {
namespace {

constexpr const char* kUserAgent = "Marovia SOAP 1.2";

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
  CurlList m_list;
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

// url parsed, when it is one with the scheme http or https; else null.
CurlUrl parseHttpUrl(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr)
    return nullptr;
  const bool supported = equalsNoCase(scheme, "http") || equalsNoCase(scheme, "https");
  curl_free(scheme);
  if (!supported) return nullptr;
  return parsed;
}

// Whether a Content-Length value declares more than limit bytes: the digits up to the
// first other character; a number too large for 64 bits counts as the largest. (A sign
// has been refused before.)
bool declaresMoreThan(std::string_view value, std::size_t limit) {
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  return error == std::errc::result_out_of_range || (error == std::errc() && length > limit);
}

// The state of one exchange, shared with curl's callbacks. A callback never lets an
// exception through curl: its shield keeps it and the callback answers curl so that the
// transfer stops; the exchange throws it once curl has returned.
struct Transfer {
  std::string_view url;
  std::string_view action;
  std::size_t maxReplySize = 0;
  std::string_view request;
  std::size_t handedOut = 0;  // bytes of the request body given to curl so far
  int attempts = 0;           // connections the request was about to go out on
  bool resendRefused = false;
  int status = 0;  // of the last response read, interim ones included; 0 before one
  std::string reason;
  std::string contentType;  // the first Content-Type of the response
  bool haveContentType = false;
  std::string body;
  CallbackShield shield;

  // The body of such a status is not read; 500 carries the SOAP fault.
  bool statusIsError() const { return status >= 300 && status != 500; }

  // A count other than the one curl handed over, 0 after an exception, stops the
  // transfer.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    std::size_t taken = 0;
    t->shield.run([&] { taken = t->header(std::string_view(data, size * count)); });
    return taken;
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    std::size_t taken = 0;
    t->shield.run([&] { taken = t->bodyPart(std::string_view(data, size * count)); });
    return taken;
  }

  // curl's progress report, at least once a second while an exchange waits: ends it
  // once the transport is cancelled.
  static int onProgress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<const std::atomic<bool>*>(cancelled)->load(std::memory_order_relaxed) ? 1 : 0;
  }

  // The request body, as curl asks for it.
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = std::min(size * count, t->request.size() - t->handedOut);
    std::memcpy(buffer, t->request.data() + t->handedOut, n);
    t->handedOut += n;
    return n;
  }
  // curl asks to go back to the start of the body when it would send the request again
  // over a new connection after some of the body went out on one that failed: refused.
  static int onSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (origin == SEEK_SET && offset == 0 && t->handedOut == 0) return CURL_SEEKFUNC_OK;
    t->resendRefused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  // A connection stands and the request is about to go out on it. A second time within
  // one exchange is libcurl retrying on a new connection: refused once any of the body
  // was handed out, whether or not curl asks to rewind.
  static int onRequestStart(void* user, char*, char*, int, int) noexcept {
    auto* t = static_cast<Transfer*>(user);
    ++t->attempts;
    if (t->attempts > 1 && t->handedOut > 0) {
      t->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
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
    } else if (equalsNoCase(name, "Content-Length") && status >= 200 && !statusIsError()) {
      // A length is digits alone. libcurl 8 refuses a signed one as no HTTP reply before
      // this sees it; older releases read "+N" as N. Refused the same way on either.
      if (value.starts_with('+') || value.starts_with('-')) throw failure(TransportFailure::NotHttp);
      if (declaresMoreThan(value, maxReplySize)) throw tooLarge();  // before any of the body is read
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
    if (data.size() > maxReplySize - body.size()) throw tooLarge();
    body += data;
    return data.size();
  }

  ESOAPHTTPException failure(TransportFailure kind, std::string_view detail = {}) const {
    return ESOAPHTTPException(transportFailureText(kind, detail) + suffix());
  }
  ESOAPHTTPException tooLarge() const {
    return failure(TransportFailure::ReplyTooLarge, std::to_string(maxReplySize));
  }

  std::string suffix() const { return " - URL:" + std::string(url) + " - SOAPAction:" + std::string(action); }
};

// curl's own text for a failure: its error buffer, else the code's description; at
// most 255 characters, no line break at the end.
std::string curlText(CURLcode code, const char* errorBuffer) {
  std::string text = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
  if (text.size() > 255) text.resize(255);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

struct HttpTransport::Session {
  CurlHandle curl;
  // The endpoint parsed once: given as a string, curl would parse it again on every
  // exchange, which costs about a tenth of a whole call.
  CurlUrl url;
  char errorBuffer[CURL_ERROR_SIZE] = "";
  // The request's own headers, in this order, for the action of the last exchange;
  // curl's Expect and Accept are left out.
  HeaderList headers;
  std::string headersAction;
  bool haveHeaders = false;

  void useHeadersFor(std::string_view action) {
    if (haveHeaders && headersAction == action) return;
    HeaderList list;
    list.add("SOAPAction: \"" + std::string(action) + "\"");
    list.add("Content-Type: text/xml");
    list.add("Connection: Keep-Alive");
    list.add("Expect:");
    list.add("Accept:");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    headers = std::move(list);
    headersAction = action;
    haveHeaders = true;
  }
};

HttpTransport::HttpTransport(std::string url, HttpLimits limits)
    : m_url(std::move(url)), m_limits(limits), m_session(std::make_unique<Session>()) {
  initCurl();
  m_session->url = parseHttpUrl(m_url);
  if (!m_session->url) {
    throw ESOAPHTTPException("Invalid url '" + m_url + "' - only supports 'http' and 'https' schemes");
  }
  m_session->curl.reset(curl_easy_init());
  CURL* curl = m_session->curl.get();
  if (curl == nullptr) throw std::bad_alloc();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_session->errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CURLU, m_session->url.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // Certificates are verified over https (curl's default, said here once).
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_limits.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_limits.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
  // The body goes through onRead, so that libcurl has to ask before sending it again.
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::onRead);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Transfer::onRequestStart);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_cancelled);
}

HttpTransport::~HttpTransport() = default;

SoapReply HttpTransport::exchange(std::string_view action, std::string_view request) {
  m_lastStatus = 0;
  m_lastMimeBoundary.clear();
  Transfer transfer;
  transfer.url = m_url;
  transfer.action = action;
  transfer.maxReplySize = m_limits.maxReplySize;
  transfer.request = request;

  if (m_cancelled.load(std::memory_order_relaxed)) throw transfer.failure(TransportFailure::Cancelled);
  Session& session = *m_session;
  CURL* curl = session.curl.get();
  session.useHeadersFor(action);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  for (const CURLoption option :
       {CURLOPT_READDATA, CURLOPT_SEEKDATA, CURLOPT_PREREQDATA, CURLOPT_HEADERDATA, CURLOPT_WRITEDATA}) {
    curl_easy_setopt(curl, option, &transfer);
  }

  const CURLcode result = curl_easy_perform(curl);
  m_lastStatus = transfer.status;
  if (transfer.statusIsError()) {
    throw ESOAPHTTPException(transfer.reason + " (" + std::to_string(transfer.status) + ") - '" + m_url + "'",
                             transfer.status);
  }
  transfer.shield.rethrowPending();
  if (transfer.resendRefused) throw transfer.failure(TransportFailure::ClosedBeforeReply);
  if (result != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    throw ESOAPHTTPException(describeTransportFailure(result, static_cast<int>(osErrno),
                                                      transfer.attempts > 0,
                                                      curlText(result, session.errorBuffer)) +
                             transfer.suffix());
  }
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
