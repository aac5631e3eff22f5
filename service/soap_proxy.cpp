/*
 * Runs one SOAP call: encodes the request, exchanges it under the operation's SOAP action, then
 * decodes the reply, cutting the SOAP part out first when the reply is multipart.
 */
#include "service/soap_proxy.h"

#include <utility>

#include "service/soap_converter.h"

namespace marovia {

SoapProxy::SoapProxy(std::string namespaceUri, SoapTransport& transport)
    : m_namespaceUri(std::move(namespaceUri)), m_transport(transport) {}

std::string SoapProxy::call(const Operation& operation, std::span<const Argument> arguments) {
  const std::string request = encodeRequest(m_namespaceUri, operation, arguments);
  const SoapReply reply = m_transport.exchange(soapAction(m_namespaceUri, operation), request);
  // A non-empty boundary marks a multipart reply, whose envelope sits in one of its parts rather
  // than filling the whole body.
  if (!reply.mimeBoundary.empty())
    return decodeReply(operation, soapPartOfMultipart(reply.body, reply.mimeBoundary));
  return decodeReply(operation, reply.body);
}

}  // namespace marovia
