/*
 * Maps a libcurl failure to one TransportFailure kind and then to the sentence the user reads.
 * transportFailureOf picks the kind from the CURLcode and refines it with the socket errno and
 * with whether a connection stood. transportFailureText looks the kind up in kSentences by its
 * enumeration value and fills the sentence's one "{}" slot with the detail.
 * describeTransportFailure chains the two. A compile-time check ties the table's order to the
 * enumeration, because the lookup is a plain index.
 */
#include "service/transport_messages.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>

namespace marovia {
namespace {

// Each sentence carries its kind so that the static_assert below can check its position; the
// lookup itself uses only the position.
struct Sentence {
  TransportFailure kind;
  std::string_view text;  // "{}" marks where the detail goes
};

// One sentence per kind, in the order of the enumeration.
constexpr std::array<Sentence, 21> kSentences{{
    {TransportFailure::ConnectionRefused, "无法连接到服务器：连接被拒绝"},
    {TransportFailure::HostUnreachable, "无法连接到服务器：没有到主机的路由"},
    {TransportFailure::NetworkUnreachable, "无法连接到服务器：网络不可达"},
    {TransportFailure::ConnectTimeout, "连接服务器超时"},
    {TransportFailure::ReplyTimeout, "等待服务器答复超时"},
    {TransportFailure::HostNotFound, "找不到服务器：无法解析主机名"},
    {TransportFailure::ProxyNotFound, "找不到代理服务器：无法解析代理的主机名"},
    {TransportFailure::ConnectFailed, "无法连接到服务器"},
    {TransportFailure::ConnectionReset, "与服务器的连接被对方重置"},
    {TransportFailure::ClosedBeforeReply, "服务器未作答复就关闭了连接"},
    {TransportFailure::ClosedDuringReply, "服务器在答复传送完毕之前关闭了连接"},
    {TransportFailure::SendFailed, "向服务器发送请求失败"},
    {TransportFailure::ReceiveFailed, "接收服务器的答复失败"},
    {TransportFailure::CertificateRejected, "服务器的安全证书未通过验证"},
    {TransportFailure::SecureConnectionFailed, "无法与服务器建立安全连接"},
    {TransportFailure::NotHttp, "服务器返回的不是有效的 HTTP 答复"},
    {TransportFailure::ReplyTooLarge, "服务器的答复超过了 {} 字节的上限"},
    {TransportFailure::BadAddress, "服务器地址无效"},
    {TransportFailure::OutOfMemory, "内存不足，无法完成与服务器的通信"},
    {TransportFailure::Cancelled, "与服务器的通信已取消"},
    {TransportFailure::Other, "与服务器通信失败（{}）"},
}};

// Compares each entry's kind with its index. A reordered or repeated entry makes some kind differ
// from its position, and the build then fails.
constexpr bool inEnumerationOrder() {
  for (std::size_t i = 0; i < kSentences.size(); ++i) {
    if (static_cast<std::size_t>(kSentences[i].kind) != i) return false;
  }
  return true;
}
static_assert(inEnumerationOrder(), "kSentences lists every kind once, in the order of TransportFailure");

// A socket error that names where the connection ended, else fallback.
TransportFailure ofSocketError(int osErrno, TransportFailure fallback) {
  // The errno can refine a generic send, receive or connect failure. For example, CURLE_SEND_ERROR
  // with EPIPE gives ConnectionReset rather than SendFailed, and an errno of 0 falls through to
  // fallback.
  switch (osErrno) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return TransportFailure::ConnectionReset;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return TransportFailure::HostUnreachable;
    case ENETUNREACH:
    case ENETDOWN:
      return TransportFailure::NetworkUnreachable;
    default:
      return fallback;
  }
}

}  // namespace

TransportFailure transportFailureOf(int curlCode, int osErrno, bool connected) noexcept {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportFailure::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::ProxyNotFound;
    case CURLE_COULDNT_CONNECT:
      // ECONNREFUSED and ETIMEDOUT are tested here rather than in ofSocketError, because they are
      // read as connect-time causes only.
      if (osErrno == ECONNREFUSED) return TransportFailure::ConnectionRefused;
      if (osErrno == ETIMEDOUT) return TransportFailure::ConnectTimeout;
      return ofSocketError(osErrno, TransportFailure::ConnectFailed);
    case CURLE_OPERATION_TIMEDOUT:
      // The same curl code means different things depending on the phase. A time-out before a
      // connection stood and the request had begun to go out counts as a connect time-out.
      return connected ? TransportFailure::ReplyTimeout : TransportFailure::ConnectTimeout;
    case CURLE_SEND_ERROR:
      return ofSocketError(osErrno, TransportFailure::SendFailed);
    case CURLE_RECV_ERROR:
      return ofSocketError(osErrno, TransportFailure::ReceiveFailed);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:  // the transport does not send a request twice
      return TransportFailure::ClosedBeforeReply;
    case CURLE_PARTIAL_FILE:
      return TransportFailure::ClosedDuringReply;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportFailure::CertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return TransportFailure::SecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the address is http or https: the reply was HTTP/0.9
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return TransportFailure::NotHttp;
    case CURLE_URL_MALFORMAT:
      return TransportFailure::BadAddress;
    case CURLE_OUT_OF_MEMORY:
      return TransportFailure::OutOfMemory;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransportFailure::Cancelled;
    // Any code not listed, CURLE_OK included, becomes Other, whose sentence shows curl's own text
    // as detail.
    default:
      return TransportFailure::Other;
  }
}

std::string transportFailureText(TransportFailure kind, std::string_view detail) {
  const std::string_view text = kSentences[static_cast<std::size_t>(kind)].text;
  // Only the first "{}" is filled; a sentence without one is returned as it stands and detail is
  // dropped. For example, ReplyTooLarge with detail "1048576" keeps the text before the hole,
  // inserts the digits, and resumes two characters later, past both braces.
  const std::size_t hole = text.find("{}");
  if (hole == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, hole));
  out += detail;
  out += text.substr(hole + 2);
  return out;
}

std::string describeTransportFailure(int curlCode, int osErrno, bool connected, std::string_view curlText) {
  return transportFailureText(transportFailureOf(curlCode, osErrno, connected), curlText);
}

}  // namespace marovia
