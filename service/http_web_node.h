#pragma once
// THTTPReqResp, the HTTP web node: carries one SOAP request at a time to the endpoint
// and hands the raw reply back. libcurl easy interface, blocking: a call returns when
// the whole reply is read or an error is raised. One easy handle per node stands for
// the client handle and its connection; it stays open across successful calls and is
// closed by setting the address, by any error and by the node's destruction.
//
// Execute blocks the calling thread (the user-interface thread in the client) for the
// whole exchange: at most ConnectTimeout to connect and Timeout for everything.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/enum_set.h"
#include "service/web_node.h"

namespace marovia {

enum class TSOAPInvokeOption {
  soNoValueForEmptySOAPAction,   // an empty action goes as an empty header value
  soIgnoreInvalidCerts,          // kept for the settings; certificates are always verified
  soNoSOAPActionHeader,          // no SOAPAction header at all
  soAutoCheckAccessPointViaUDDI  // no endpoint registry here: never takes effect
};
using TSOAPInvokeOptions = EnumSet<TSOAPInvokeOption>;

class THTTPReqResp : public IWebNode {
 public:
  THTTPReqResp();
  ~THTTPReqResp() override;
  THTTPReqResp(const THTTPReqResp&) = delete;
  THTTPReqResp& operator=(const THTTPReqResp&) = delete;

  // Settings, with the values every node of the client has.
  std::string Name;
  std::string Agent = "Marovia SOAP 1.2";
  bool UseUTF8InHeader = false;
  TSOAPInvokeOptions InvokeOptions{TSOAPInvokeOption::soIgnoreInvalidCerts,
                                   TSOAPInvokeOption::soAutoCheckAccessPointViaUDDI};
  std::string Proxy;        // empty: the environment's proxy settings
  std::string ProxyByPass;  // hosts that bypass Proxy, separated by ';', ',' or blanks
  std::string UserName;
  std::string Password;
  std::string UDDIOperator;
  std::string UDDIBindingKey;
  long ConnectTimeout = 5000;  // ms, 0: curl's default
  long SendTimeout = 0;        // ms, 0: none; otherwise the longest stall while sending
  long ReceiveTimeout = 0;     // ms, 0: none; otherwise the longest stall while receiving
  long Timeout = 15000;        // ms for the whole exchange, 0: none
  std::size_t MaxSinglePostSize = 32768;        // largest body sent in one step
  std::size_t MaxReplySize = 16 * 1024 * 1024;  // a longer reply body ends the call
  // Asked before the connection is opened; false ends the call with ESilentAbort.
  // Unset: the network counts as reachable.
  std::function<bool()> ConnectivityCheck;

  // The endpoint address. Raises ESOAPHTTPException for a scheme other than http or
  // https (and then changes nothing); otherwise stores and splits it and closes an
  // open connection. An empty address clears it (a call then raises).
  void SetURL(const std::string& url);
  const std::string& URL() const { return m_url; }
  const std::string& Scheme() const { return m_scheme; }
  const std::string& Host() const { return m_host; }
  int Port() const { return m_port; }
  const std::string& Path() const { return m_path; }

  // The action sent in the SOAPAction header; PrepareCall sets it per operation.
  std::string SOAPAction;

  void PrepareCall(const InterfaceInfo& intf, int methodIndex) override;
  // One POST of request to the endpoint; the reply body is appended to reply.
  void Execute(std::string_view request, std::string& reply) override;
  // The same with the body read from a seekable stream; its size is taken first.
  void Execute(std::istream& request, std::string& reply);
  std::string MimeBoundary() const override { return m_mimeBoundary; }

  // What the last Execute saw: the reply's status (0 when none was read), its reason
  // phrase and first Content-Type; and the sizes in which the body went out (one entry
  // for a body sent in one step).
  int StatusCode() const { return m_status; }
  const std::string& ReasonPhrase() const { return m_reason; }
  const std::string& ContentType() const { return m_contentType; }
  const std::vector<std::size_t>& SentChunks() const { return m_chunks; }
  bool Connected() const { return m_curl != nullptr; }
  // Closes the connection (the node becomes disconnected).
  void Close() noexcept;

 private:
  struct Transfer;
  struct CurlDeleter {
    void operator()(void* handle) const noexcept;
  };
  void Perform(Transfer& transfer);
  std::string ActionValue() const;
  [[noreturn]] void RaiseCurlError(int code) const;

  std::string m_url;
  bool m_urlGiven = false;
  std::string m_scheme;
  std::string m_host;
  int m_port = 0;
  std::string m_path;
  std::unique_ptr<void, CurlDeleter> m_curl;
  std::unique_ptr<char[]> m_errorBuffer;
  int m_status = 0;
  std::string m_reason;
  std::string m_contentType;
  std::string m_mimeBoundary;
  std::vector<std::size_t> m_chunks;
};

// The boundary of a multipart/related Content-Type value: the text after the first
// "boundary=", cut before the first ';' after it; empty for any other value.
std::string MimeBoundaryOf(std::string_view contentType);

}  // namespace marovia
