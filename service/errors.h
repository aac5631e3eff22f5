#pragma once
// The errors of a service call. Every one of them reaches the code that called the
// service operation unchanged; the handler guard shows its message.
#include <exception>
#include <string>
#include <utility>

#include "core/errors.h"

namespace marovia {

// Transport and HTTP status. StatusCode is the reply's status when the error reports
// one (status 300 or more), else 0.
class ESOAPHTTPException : public Exception {
 public:
  explicit ESOAPHTTPException(const std::string& message, int statusCode = 0)
      : Exception(message), StatusCode(statusCode) {}
  int StatusCode;
};

// A SOAP Fault in the reply. FaultDetail is the XML text of the detail element.
class ERemotableException : public Exception {
 public:
  explicit ERemotableException(const std::string& message, std::string faultCode = {},
                               std::string faultActor = {}, std::string faultDetail = {})
      : Exception(message),
        FaultCode(std::move(faultCode)),
        FaultActor(std::move(faultActor)),
        FaultDetail(std::move(faultDetail)) {}
  std::string FaultCode;
  std::string FaultActor;
  std::string FaultDetail;
};

// A reply that is XML but not a SOAP response the converter can read.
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
// "Exception" for any other marovia::Exception, "std::exception" otherwise), for the
// command-line tool and the tests.
const char* ServiceErrorClass(const std::exception& e) noexcept;

}  // namespace marovia
