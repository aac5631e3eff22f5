#pragma once
// What the user reads when an exchange with the service fails before a reply came
// through: one simplified-Chinese sentence for each kind of failure, all of them in the
// table of transport_messages.cpp. The transport puts " - URL:... - SOAPAction:..."
// after the sentence; HTTP status errors keep the server's own reason and are not
// described here.
#include <string>
#include <string_view>

namespace marovia {

enum class TransportFailure {
  ConnectionRefused,       // nothing listens on the port
  HostUnreachable,         // no route to the host
  NetworkUnreachable,      // no route to its network
  ConnectTimeout,          // no connection within the connect time-out
  ReplyTimeout,            // connected, but the exchange outlasted its time-out
  HostNotFound,            // the host name does not resolve
  ProxyNotFound,           // the proxy's host name does not resolve
  ConnectFailed,           // any other failure to connect
  ConnectionReset,         // the server reset or broke the connection
  ClosedBeforeReply,       // the server closed the connection without a reply
  ClosedDuringReply,       // the server closed it before the whole reply came
  SendFailed,              // sending the request failed otherwise
  ReceiveFailed,           // receiving the reply failed otherwise
  CertificateRejected,     // the server's certificate did not verify
  SecureConnectionFailed,  // any other TLS failure
  NotHttp,                 // what came back is not an HTTP reply
  ReplyTooLarge,           // the reply passed the transport's size limit
  BadAddress,              // the address cannot be used
  OutOfMemory,
  Cancelled,  // the client gave the exchange up (HttpTransport::cancel)
  Other,      // none of the above
};

// The kind of a libcurl failure. curlCode is the CURLcode, osErrno the errno libcurl
// reports for it (CURLINFO_OS_ERRNO; 0 when none), and connected whether a connection
// stood and the request had begun to go out when it failed: that tells a time-out in
// connecting from one in the exchange.
TransportFailure transportFailureOf(int curlCode, int osErrno, bool connected) noexcept;

// The sentence for kind, without a full stop. Other takes the transport's own text as
// detail and shows it in brackets; ReplyTooLarge takes the limit in bytes; every other
// sentence is fixed and ignores detail.
std::string transportFailureText(TransportFailure kind, std::string_view detail = {});

// transportFailureText(transportFailureOf(curlCode, osErrno, connected), curlText).
std::string describeTransportFailure(int curlCode, int osErrno, bool connected, std::string_view curlText);

}  // namespace marovia
