// The table of transport failure texts: which sentence each libcurl failure (with the
// socket error beside it) gets, and the general sentence for any other.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "service/transport_messages.h"

namespace marovia {
namespace {

// One row of the failure table: the libcurl code, the socket errno seen with it (0 for none),
// whether the connection had been made, and the sentence expected.
struct Case {
  const char* name;
  CURLcode code;
  int osErrno;
  // This decides the timeout wording. CURLE_OPERATION_TIMEDOUT gives the connect-timeout sentence
  // when false and the reply-timeout sentence when true.
  bool connected;
  std::string sentence;
};

TEST(TransportMessages, EachFailureGetsTheSentenceOfItsKind) {
  const std::string refused = "无法连接到服务器：连接被拒绝";
  const std::string noRoute = "无法连接到服务器：没有到主机的路由";
  const std::string noNetwork = "无法连接到服务器：网络不可达";
  const std::string connectTimeout = "连接服务器超时";
  const std::string replyTimeout = "等待服务器答复超时";
  const std::string reset = "与服务器的连接被对方重置";
  const std::string closedBefore = "服务器未作答复就关闭了连接";
  const std::string certificate = "服务器的安全证书未通过验证";
  const std::string secure = "无法与服务器建立安全连接";
  const std::string notHttp = "服务器返回的不是有效的 HTTP 答复";
  // CURLE_COULDNT_CONNECT is split by errno. EHOSTUNREACH and EHOSTDOWN share the no-route
  // sentence, ENETUNREACH and ENETDOWN the no-network one, and ETIMEDOUT the connect timeout. Any
  // other errno, including 0, gets the plain connect sentence. For send and receive errors,
  // ECONNRESET, EPIPE and ECONNABORTED all read as a reset. EHOSTUNREACH while sending still gives
  // no-route, so errno is consulted after connecting too.
  const Case cases[] = {
      {"Refused", CURLE_COULDNT_CONNECT, ECONNREFUSED, false, refused},
      {"HostUnreachable", CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, noRoute},
      {"HostDown", CURLE_COULDNT_CONNECT, EHOSTDOWN, false, noRoute},
      {"NetworkUnreachable", CURLE_COULDNT_CONNECT, ENETUNREACH, false, noNetwork},
      {"NetworkDown", CURLE_COULDNT_CONNECT, ENETDOWN, false, noNetwork},
      {"KernelConnectTimeout", CURLE_COULDNT_CONNECT, ETIMEDOUT, false, connectTimeout},
      {"OtherConnectFailure", CURLE_COULDNT_CONNECT, EACCES, false, "无法连接到服务器"},
      {"ConnectFailureWithoutErrno", CURLE_COULDNT_CONNECT, 0, false, "无法连接到服务器"},
      {"TimeOutWhileConnecting", CURLE_OPERATION_TIMEDOUT, 0, false, connectTimeout},
      {"TimeOutInTheExchange", CURLE_OPERATION_TIMEDOUT, 0, true, replyTimeout},
      {"NameNotFound", CURLE_COULDNT_RESOLVE_HOST, 0, false, "找不到服务器：无法解析主机名"},
      {"ProxyNameNotFound", CURLE_COULDNT_RESOLVE_PROXY, 0, false, "找不到代理服务器：无法解析代理的主机名"},
      {"ResetWhileReceiving", CURLE_RECV_ERROR, ECONNRESET, true, reset},
      {"ResetWhileSending", CURLE_SEND_ERROR, ECONNRESET, true, reset},
      {"BrokenPipe", CURLE_SEND_ERROR, EPIPE, true, reset},
      {"Aborted", CURLE_RECV_ERROR, ECONNABORTED, true, reset},
      {"RouteLostWhileSending", CURLE_SEND_ERROR, EHOSTUNREACH, true, noRoute},
      {"OtherSendFailure", CURLE_SEND_ERROR, EIO, true, "向服务器发送请求失败"},
      {"OtherReceiveFailure", CURLE_RECV_ERROR, 0, true, "接收服务器的答复失败"},
      {"EmptyReply", CURLE_GOT_NOTHING, 0, true, closedBefore},
      {"NotSentAgain", CURLE_SEND_FAIL_REWIND, 0, true, closedBefore},
      {"CutReply", CURLE_PARTIAL_FILE, 0, true, "服务器在答复传送完毕之前关闭了连接"},
      {"Certificate", CURLE_PEER_FAILED_VERIFICATION, 0, true, certificate},
      {"CertificateIssuer", CURLE_SSL_ISSUER_ERROR, 0, true, certificate},
      {"PinnedKey", CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, true, certificate},
      {"Handshake", CURLE_SSL_CONNECT_ERROR, 0, true, secure},
      {"NoCaFile", CURLE_SSL_CACERT_BADFILE, 0, false, secure},
      {"HttpZeroNine", CURLE_UNSUPPORTED_PROTOCOL, 0, true, notHttp},
      {"WeirdReply", CURLE_WEIRD_SERVER_REPLY, 0, true, notHttp},
      {"BadEncoding", CURLE_BAD_CONTENT_ENCODING, 0, true, notHttp},
      {"BadAddress", CURLE_URL_MALFORMAT, 0, false, "服务器地址无效"},
      {"OutOfMemory", CURLE_OUT_OF_MEMORY, 0, true, "内存不足，无法完成与服务器的通信"},
      {"Cancelled", CURLE_ABORTED_BY_CALLBACK, 0, true, "与服务器的通信已取消"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same curl text goes into every row, yet none of these sentences contains it. Only the
    // general sentence uses it.
    EXPECT_EQ(describeTransportFailure(c.code, c.osErrno, c.connected, "curl's own text"), c.sentence);
  }
}

TEST(TransportMessages, AnyOtherFailureGetsTheGeneralSentenceWithTheTransportsText) {
  // Codes absent from the table get the general sentence. This includes 9999, which is not a
  // libcurl code, and an empty curl text, for which the parentheses enclose nothing.
  const std::pair<int, const char*> cases[] = {
      {CURLE_TOO_MANY_REDIRECTS, "Maximum (0) redirects followed"},
      {CURLE_FILESIZE_EXCEEDED, "Maximum file size exceeded"},
      {9999, ""},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    // ECONNREFUSED is passed with every one of these codes. The expected result shows that errno
    // alone does not pull them into a specific sentence.
    EXPECT_EQ(describeTransportFailure(code, ECONNREFUSED, true, text),
              std::string("与服务器通信失败（") + text + "）");
  }
}

TEST(TransportMessages, TooLargeNamesTheLimit) {
  // ReplyTooLarge is the kind whose sentence carries the detail; here the limit is given in bytes.
  EXPECT_EQ(transportFailureText(TransportFailure::ReplyTooLarge, "16777216"),
            "服务器的答复超过了 16777216 字节的上限");
  // A fixed sentence takes no detail.
  EXPECT_EQ(transportFailureText(TransportFailure::ConnectTimeout, "ignored"), "连接服务器超时");
}

TEST(TransportMessages, EveryKindHasASentenceOfItsOwn) {
  std::set<std::string> seen;
  // The loop counts on the kinds running from 0 up to Other with no gaps, and on Other being the
  // last kind.
  for (int kind = 0; kind <= static_cast<int>(TransportFailure::Other); ++kind) {
    SCOPED_TRACE(kind);
    const std::string text = transportFailureText(static_cast<TransportFailure>(kind), "x");
    // set::insert returns false for a text already present, so two kinds sharing one sentence fail
    // here.
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_FALSE(text.ends_with("。")) << text;  // the " - URL:..." part follows it
  }
}

}  // namespace
}  // namespace marovia
