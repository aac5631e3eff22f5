#pragma once
// SoapProxy: calls the operations of a SOAP service through a transport. Bound once to
// the service namespace and the transport; each call writes the request, exchanges it
// with the operation's SOAP action and reads the result out of the reply.
#include <span>
#include <string>

#include "service/soap_contract.h"
#include "service/soap_transport.h"

namespace marovia {

class SoapProxy {
 public:
  // The transport must outlive the proxy.
  SoapProxy(std::string namespaceUri, SoapTransport& transport);

  // One call of operation with one argument per parameter, in order. Returns the result
  // (empty for an operation without result) or throws the error that ended the call:
  // the encoder's, the transport's or the reply's (see soap_converter.h).
  std::string call(const Operation& operation, std::span<const Argument> arguments);

 private:
  std::string m_namespaceUri;
  SoapTransport& m_transport;
};

}  // namespace marovia
