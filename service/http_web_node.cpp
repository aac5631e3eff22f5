/*
 * Sends one SOAP request per Execute as an HTTP/1.1 POST through a libcurl easy handle that the
 * node keeps between calls, and appends the reply body to the caller's string. Execute wraps the
 * body in a BodySource (memory or seekable stream) and a Transfer, and Perform sets up the handle,
 * runs it, then raises the first error it finds in a fixed order. curl's header, body, read and
 * seek callbacks all land in Transfer, which writes the status, reason, Content-Type and sent
 * chunk sizes back into the node and keeps any exception for Perform. Any error closes the handle,
 * so the next call starts on a new connection.
 */
#include "service/http_web_node.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <optional>

#include "service/errors.h"
#include "service/inv_registry.h"

namespace marovia {
namespace {

constexpr const char* kNoURL =
    "No WSDL or URL property was set in the THTTPRIO component. You must set the WSDL or URL "
    "property before invoking the Web Service";

void GlobalInit() {
  // call_once makes the process-wide curl_global_init run once even when nodes are built on
  // several threads at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = LowerAscii(ch);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Leading spaces and tabs go; at the end CR and LF go too, so a raw header value such as "
// text/xml\r\n" becomes "text/xml".
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text = value;
  curl_free(value);
  return text;
}

// Where the body comes from: a block of memory or a stream, read chunk by chunk.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::size_t Size() const = 0;
  // Reads up to n bytes; 0 only at the end.
  virtual std::size_t Read(char* into, std::size_t n) = 0;
  // False when the source cannot go back to its first byte; Transfer::Seek then tells curl it
  // cannot seek.
  virtual bool Rewind() = 0;
};

class MemorySource final : public BodySource {
 public:
  explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
  std::size_t Size() const override { return m_bytes.size(); }
  std::size_t Read(char* into, std::size_t n) override {
    // m_at never exceeds the view's size, so the subtraction cannot wrap; at the end n becomes 0.
    n = std::min(n, m_bytes.size() - m_at);
    if (n != 0) std::memcpy(into, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
  }
  bool Rewind() override {
    m_at = 0;
    return true;
  }
  std::string_view Bytes() const { return m_bytes; }

 private:
  std::string_view m_bytes;
  std::size_t m_at = 0;
};

class StreamSource final : public BodySource {
 public:
  StreamSource(std::istream& stream, std::size_t size, std::istream::pos_type start)
      : m_stream(stream), m_size(size), m_start(start) {}
  std::size_t Size() const override { return m_size; }
  std::size_t Read(char* into, std::size_t n) override {
    // gcount holds what this read delivered, so a short read near the end returns the bytes that
    // did arrive and the next call returns 0.
    m_stream.read(into, static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(m_stream.gcount());
  }
  bool Rewind() override {
    // clear drops the eof and fail bits left by reading to the end; without it seekg would fail
    // and the rewind would be refused.
    m_stream.clear();
    return static_cast<bool>(m_stream.seekg(m_start));
  }

 private:
  std::istream& m_stream;
  std::size_t m_size;
  std::istream::pos_type m_start;
};

}  // namespace

// The state of one Execute, shared with curl's callbacks. Callbacks never throw: they
// keep the error here, return a short count, and Perform raises it afterwards.
struct THTTPReqResp::Transfer {
  THTTPReqResp* node = nullptr;
  BodySource* body = nullptr;
  // Bytes still to hand to curl; Perform sets it to the body's size and Seek restores it after a
  // rewind.
  std::size_t bodyLeft = 0;
  std::string* reply = nullptr;
  // Counts only this transfer's bytes, since reply may already hold text; it never exceeds
  // MaxReplySize, so Body's subtraction cannot underflow.
  std::size_t received = 0;
  bool haveContentType = false;
  std::exception_ptr pending;

  // 500 is left out because its body carries the SOAP fault and must be read.
  bool StatusIsError() const { return node->m_status >= 300 && node->m_status != 500; }

  // curl's entry points. Whatever the handlers throw (memory running out) is kept for
  // Perform, and the answer that stops the transfer goes back to curl instead.
  template <class R, class F>
  static R Shielded(void* user, R stop, F&& handler) noexcept {
    auto* t = static_cast<Transfer*>(user);
    try {
      // An exception must not cross curl's C frames, so it is stored and the stop value (0 or an
      // abort code) makes curl end the transfer.
      return handler(t);
    } catch (...) {
      t->pending = std::current_exception();
      return stop;
    }
  }
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    // curl passes size*count bytes and ends the transfer whenever the returned count differs,
    // which is how returning 0 stops it.
    return Shielded(user, std::size_t{0}, [&](Transfer* t) { return t->Header(std::string_view(data, size * count)); });
  }
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    return Shielded(user, std::size_t{0}, [&](Transfer* t) { return t->Body(data, size * count); });
  }
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
    return Shielded(user, std::size_t{CURL_READFUNC_ABORT}, [&](Transfer* t) { return t->Read(buffer, size * count); });
  }
  static int OnSeek(void* user, curl_off_t offset, int origin) noexcept {
    return Shielded(user, int{CURL_SEEKFUNC_FAIL}, [&](Transfer* t) { return t->Seek(offset, origin); });
  }

  std::size_t Header(std::string_view line) {
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      // A new response (interim ones included): its status line resets what was read.
      node->m_status = 0;
      node->m_reason.clear();
      node->m_contentType.clear();
      haveContentType = false;
      // Example: "HTTP/1.1 500 Internal Server Error\r\n" gives status 500 and reason "Internal
      // Server Error"; fewer than three digits leave status 0 and the reason empty.
      std::size_t i = line.find(' ');
      if (i != std::string_view::npos) {
        ++i;
        int status = 0;
        std::size_t digits = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3) {
          status = status * 10 + (line[i] - '0');
          ++i;
          ++digits;
        }
        if (digits == 3) {
          node->m_status = status;
          if (i < line.size() && line[i] == ' ') ++i;
          std::string_view reason = line.substr(std::min(i, line.size()));
          while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
          node->m_reason = std::string(reason);
        }
      }
      return line.size();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    // Only the first Content-Type of the current response is kept; each status line resets
    // haveContentType, so one sent with an interim 100 or a 401 before authentication does not
    // stick.
    if (!haveContentType && EqualsNoCase(name, "Content-Type")) {
      haveContentType = true;
      // A value longer than 255 characters is not kept.
      if (value.size() <= 255) node->m_contentType = std::string(value);
    } else if (EqualsNoCase(name, "Content-Length") && !StatusIsError() && node->m_status >= 200) {
      // A declared length over the limit ends the call before any of the body is read.
      unsigned long long length = 0;
      // Checked only for a final, non-error status. With the default limit of 16777216,
      // Content-Length: 20000000 stores the too-large error and returns 0 before any body arrives;
      // a value sscanf cannot read is ignored.
      if (std::sscanf(std::string(value).c_str(), "%llu", &length) == 1 && length > node->MaxReplySize) {
        SetTooLarge();
        return 0;
      }
    }
    return line.size();
  }

  std::size_t Body(const char* data, std::size_t n) {
    // The body of an error status is not read.
    if (StatusIsError()) return 0;
    // A chunk crossing the limit is refused whole: with 16777000 bytes received and 500 more
    // arriving, 500 > 216 ends the call and none of that chunk is appended.
    if (n > node->MaxReplySize - received) {
      SetTooLarge();
      return 0;
    }
    reply->append(data, n);
    received += n;
    return n;
  }

  std::size_t Read(char* buffer, std::size_t room) {
    if (bodyLeft == 0) return 0;
    // Each chunk is bounded by curl's room, MaxSinglePostSize and what remains: with room of at
    // least 32768, a 100000-byte body under the default limit goes as 32768, 32768, 32768 and
    // 1696, each recorded in m_chunks.
    const std::size_t want = std::min({room, node->MaxSinglePostSize, bodyLeft});
    const std::size_t got = body->Read(buffer, want);
    // A source running dry while bodyLeft is not 0 delivered less than the Content-Length already
    // declared, so the transfer is aborted rather than sent short.
    if (got == 0) {
      pending = std::make_exception_ptr(ESOAPHTTPException("Invalid HTTP Request: Length is 0"));
      return CURL_READFUNC_ABORT;
    }
    bodyLeft -= got;
    node->m_chunks.push_back(got);
    return got;
  }

  int Seek(curl_off_t offset, int origin) {
    // Only a rewind to the very start is supported; curl asks for it when it must send the body
    // again, and the chunk record restarts so it describes the last send only.
    if (offset != 0 || origin != SEEK_SET || !body->Rewind()) return CURL_SEEKFUNC_CANTSEEK;
    bodyLeft = body->Size();
    node->m_chunks.clear();
    return CURL_SEEKFUNC_OK;
  }

  void SetTooLarge() {
    pending = std::make_exception_ptr(ESOAPHTTPException(
        "The reply is larger than " + std::to_string(node->MaxReplySize) + " bytes - URL:" + node->m_url +
        " - SOAPAction:" + node->ActionValue()));
  }
};

// Defined here so the header needs no libcurl include; the handle is held as void*.
void THTTPReqResp::CurlDeleter::operator()(void* handle) const noexcept {
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

THTTPReqResp::THTTPReqResp() : m_errorBuffer(new char[CURL_ERROR_SIZE]) {
  GlobalInit();
  // Cleared so RaiseCurlError never reads uninitialized text before the first Perform.
  m_errorBuffer[0] = '\0';
}

THTTPReqResp::~THTTPReqResp() = default;

void THTTPReqResp::Close() noexcept { m_curl.reset(); }

void THTTPReqResp::SetURL(const std::string& url) {
  // An empty address resets every split part, after which PrepareCall and Perform raise the no-URL
  // error.
  if (url.empty()) {
    m_url.clear();
    m_urlGiven = false;
    m_scheme.clear();
    m_host.clear();
    m_port = 0;
    m_path.clear();
    return;
  }
  // The same address again (every binding of the proxy sets it) splits as before: only
  // the connection is closed.
  if (m_urlGiven && url == m_url) {
    Close();
    return;
  }
  // The members are written only after the scheme check passes, so a rejected address leaves the
  // node as it was.
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  std::optional<std::string> scheme;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the check below, with its own message,
  // rejects it; a parse failure leaves scheme empty and is rejected too.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  }
  if (scheme) *scheme = Lower(*scheme);
  if (!scheme || (*scheme != "http" && *scheme != "https")) {
    throw ESOAPHTTPException("Invalid url '" + url + "' - only supports 'http' and 'https' schemes");
  }
  m_url = url;
  m_urlGiven = true;
  m_scheme = *scheme;
  m_host = UrlPart(parsed.get(), CURLUPART_HOST).value_or("");
  m_port = std::atoi(UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0").c_str());
  m_path = UrlPart(parsed.get(), CURLUPART_PATH).value_or("/");
  if (auto query = UrlPart(parsed.get(), CURLUPART_QUERY)) m_path += "?" + *query;
  // Closed so the next call connects to the new address instead of reusing the old connection.
  Close();
}

void THTTPReqResp::PrepareCall(const InterfaceInfo& intf, int methodIndex) {
  if (!m_urlGiven) throw ESOAPHTTPException(kNoURL);
  SOAPAction = SOAPActionOf(intf, methodIndex);
}

std::string THTTPReqResp::ActionValue() const {
  // An empty action becomes two quote characters unless soNoValueForEmptySOAPAction is set; then
  // it stays empty and goes as a header with no value.
  if (SOAPAction.empty() && !InvokeOptions.Contains(TSOAPInvokeOption::soNoValueForEmptySOAPAction)) {
    return "\"\"";
  }
  return SOAPAction;
}

void THTTPReqResp::RaiseCurlError(int code) const {
  // The error buffer holds curl's more specific message when this Perform filled it; otherwise the
  // generic text for the code is used.
  std::string text = m_errorBuffer[0] != '\0' ? m_errorBuffer.get() : curl_easy_strerror(static_cast<CURLcode>(code));
  if (text.size() > 255) text.resize(255);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  throw ESOAPHTTPException(text + " - URL:" + m_url + " - SOAPAction:" + ActionValue());
}

void THTTPReqResp::Execute(std::string_view request, std::string& reply) {
  MemorySource source(request);
  Transfer transfer;
  transfer.body = &source;
  transfer.reply = &reply;
  Perform(transfer);
}

void THTTPReqResp::Execute(std::istream& request, std::string& reply) {
  // clear first so a stream left at eof by earlier reads can still report and move its position.
  request.clear();
  const auto start = request.tellg();
  request.seekg(0, std::ios::end);
  const auto end = request.tellg();
  request.seekg(start);
  // tellg gives -1 on a stream that cannot seek; the size runs from the current position, so bytes
  // before it are not sent.
  if (start < 0 || end < start) throw ESOAPHTTPException("Invalid HTTP Request: the request stream cannot seek");
  const auto size = static_cast<std::size_t>(end - start);
  // A stream no longer than MaxSinglePostSize is read into memory and sent in one step; resizing
  // to gcount sends only the bytes actually read.
  if (size <= MaxSinglePostSize) {
    std::string whole(size, '\0');
    request.read(whole.data(), static_cast<std::streamsize>(size));
    whole.resize(static_cast<std::size_t>(request.gcount()));
    Execute(whole, reply);
    return;
  }
  StreamSource source(request, size, start);
  Transfer transfer;
  transfer.body = &source;
  transfer.reply = &reply;
  Perform(transfer);
}

void THTTPReqResp::Perform(Transfer& transfer) {
  // Reset before anything can throw, so the accessors never show a previous call's values.
  m_status = 0;
  m_reason.clear();
  m_contentType.clear();
  m_mimeBoundary.clear();
  m_chunks.clear();
  if (!m_urlGiven) throw ESOAPHTTPException(kNoURL);
  transfer.node = this;
  try {
    // A null handle means no open connection; ConnectivityCheck is asked only then, never for a
    // call reusing the handle.
    if (!m_curl) {
      if (ConnectivityCheck && !ConnectivityCheck()) throw ESilentAbort();
      m_curl.reset(curl_easy_init());
      if (!m_curl) RaiseCurlError(CURLE_FAILED_INIT);
    }
    CURL* curl = static_cast<CURL*>(m_curl.get());
    // Options are set on every call because the settings are public fields that may change between
    // calls on the same handle.
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
    // NOSIGNAL keeps curl from using signals for its timeouts, which a process with several
    // threads needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, Agent.c_str());
    // Certificates are verified over https whatever soIgnoreInvalidCerts says.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Timeout);
    const long stallMs = std::max(SendTimeout, ReceiveTimeout);
    // A stall is under 1 byte per second for the whole low-speed time, in whole seconds rounded
    // up: ReceiveTimeout 2500 and SendTimeout 0 give 3 seconds; 0 for both turns the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, stallMs > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallMs > 0 ? std::max(1L, (stallMs + 999) / 1000) : 0L);
    if (!Proxy.empty()) {
      std::string bypass = ProxyByPass;
      // curl's no-proxy list is comma-separated: "a.local;b.local" becomes "a.local,b.local".
      std::replace_if(bypass.begin(), bypass.end(), [](char ch) { return ch == ';' || ch == ' ' || ch == '\t'; }, ',');
      curl_easy_setopt(curl, CURLOPT_PROXY, Proxy.c_str());
      curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass.empty() ? nullptr : bypass.c_str());
    } else {
      // Clearing both undoes a proxy set by an earlier call on this handle, so curl falls back to
      // the environment's settings.
      curl_easy_setopt(curl, CURLOPT_PROXY, nullptr);
      curl_easy_setopt(curl, CURLOPT_NOPROXY, nullptr);
    }
    if (!UserName.empty() || !Password.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, UserName.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
      // CURLAUTH_ANY lets curl pick the method the server offers, which may take an extra round
      // trip and a rewind of the body.
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    } else {
      curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    }

    // The request's own headers, in this order; curl's Expect and Accept are removed.
    curl_slist* raw = nullptr;
    // On a failed append the partial list is freed here, because the HeaderList that will own it
    // is not built yet.
    const auto add = [&raw](const std::string& line) {
      curl_slist* grown = curl_slist_append(raw, line.c_str());
      if (grown == nullptr) {
        curl_slist_free_all(raw);
        throw std::bad_alloc();
      }
      raw = grown;
    };
    if (!InvokeOptions.Contains(TSOAPInvokeOption::soNoSOAPActionHeader)) {
      const std::string action = ActionValue();
      // curl sends a header written as "Name;" with an empty value; an action already equal to two
      // quotes is not quoted again, and any other is wrapped: urn:Get goes as SOAPAction:
      // "urn:Get".
      if (action.empty()) add("SOAPAction;");  // "SOAPAction:" with no value
      else if (action == "\"\"") add("SOAPAction: \"\"");
      else add("SOAPAction: \"" + action + "\"");
    }
    add(UseUTF8InHeader ? "Content-Type: text/xml; charset=\"utf-8\"" : "Content-Type: text/xml");
    add("Connection: Keep-Alive");
    add("Expect:");
    add("Accept:");
    HeaderList headers(raw);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    const std::size_t size = transfer.body->Size();
    transfer.bodyLeft = size;
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
    auto* memory = dynamic_cast<MemorySource*>(transfer.body);
    // POSTFIELDS is not copied by curl, so it points into the request, which lives as Execute's
    // argument through curl_easy_perform.
    if (size <= MaxSinglePostSize && memory != nullptr) {
      // Up to the single-post limit the body goes with the request in one step.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      // An empty view may have a null data pointer; "" gives curl a valid empty body.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, memory->Bytes().data() != nullptr ? memory->Bytes().data() : "");
      m_chunks.push_back(size);
    } else {
      // Beyond it the length is declared and the body streamed in chunks.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    // Cleared at once because headers is freed at the end of this scope and the request memory may
    // go after return, while the handle lives on.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    // Checked first: Body refuses such a body, which makes curl report a write error, and the
    // server's status and reason are the more useful message.
    if (m_status >= 300 && m_status != 500) {
      throw ESOAPHTTPException(m_reason + " (" + std::to_string(m_status) + ") - '" + m_url + "'", m_status);
    }
    // A stored exception comes before the curl code, since the abort it caused also yields a code
    // that would hide it.
    if (transfer.pending) std::rethrow_exception(transfer.pending);
    if (result != CURLE_OK) RaiseCurlError(result);
    // Stored before the Content-Type check, so the boundary is set even when that check raises.
    m_mimeBoundary = MimeBoundaryOf(m_contentType);
    if (EqualsNoCase(m_contentType, "text/plain") || EqualsNoCase(m_contentType, "text/html")) {
      throw ESOAPHTTPException("Received content of invalid Content-Type setting: " + m_contentType +
                               " - SOAP expects \"text/xml\"");
    }
  } catch (...) {
    // Any failure drops the handle and its connection, so the next call starts fresh.
    Close();
    throw;
  }
}

std::string MimeBoundaryOf(std::string_view contentType) {
  // substr clips to the value's length, so a shorter value fails the comparison. The prefix
  // ignores case but "boundary=" must match as written; "boundary=b1; type=x" gives b1, and a
  // quoted boundary keeps its quote characters.
  if (!EqualsNoCase(contentType.substr(0, 17), "multipart/related")) return {};
  const std::size_t at = contentType.find("boundary=");
  if (at == std::string_view::npos) return {};
  std::string_view boundary = contentType.substr(at + 9);
  const std::size_t semicolon = boundary.find(';');
  if (semicolon != std::string_view::npos) boundary = boundary.substr(0, semicolon);
  return std::string(boundary);
}

}  // namespace marovia
