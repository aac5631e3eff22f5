#pragma once
// The errors of a service call. Each reaches the code that called the operation
// unchanged; the handler guard shows its message. The class names are the ones the
// user sees in error reports and marovia-tool prints.
#include <exception>
#include <string>
#include <utility>

#include "core/errors.h"

namespace marovia {

// Transport and HTTP status: the reply's status when it was 300 or more (not 500),
// else 0.
class ESOAPHTTPException : public Exception {
 public:
  explicit ESOAPHTTPException(const std::string& message, int statusCode = 0)
      : Exception(message), m_statusCode(statusCode) {}
  int statusCode() const { return m_statusCode; }

 private:
  int m_statusCode;
};

// A SOAP Fault in the reply; the message is its faultstring, the detail the XML text of
// its detail element.
class ERemotableException : public Exception {
 public:
  explicit ERemotableException(const std::string& message, std::string faultCode = {},
                               std::string faultActor = {}, std::string faultDetail = {})
      : Exception(message),
        m_faultCode(std::move(faultCode)),
        m_faultActor(std::move(faultActor)),
        m_faultDetail(std::move(faultDetail)) {}
  const std::string& faultCode() const { return m_faultCode; }
  const std::string& faultActor() const { return m_faultActor; }
  const std::string& faultDetail() const { return m_faultDetail; }

 private:
  std::string m_faultCode;
  std::string m_faultActor;
  std::string m_faultDetail;
};

// A reply that is XML but not a SOAP response that can be read.
class ESOAPDomConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A reply that is not well-formed XML.
class EDOMParseError : public Exception {
 public:
  using Exception::Exception;
};

// An element that must hold plain text holds more.
class EXMLDocError : public Exception {
 public:
  using Exception::Exception;
};

// The class name of a service error ("ESOAPHTTPException", ..., "ESilentAbort",
// "Exception" for any other marovia::Exception, "std::exception" otherwise), for
// marovia-tool and the tests.
const char* serviceErrorClass(const std::exception& e) noexcept;

}  // namespace marovia
