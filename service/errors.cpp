/*
 * Names a service error by testing its dynamic type from the most specific class down to the base
 * Exception, so each subclass reports its own name. Anything outside that hierarchy gets
 * "std::exception".
 */
#include "service/errors.h"

namespace marovia {

const char* serviceErrorClass(const std::exception& e) noexcept {
  if (dynamic_cast<const ESOAPHTTPException*>(&e)) return "ESOAPHTTPException";
  if (dynamic_cast<const ERemotableException*>(&e)) return "ERemotableException";
  if (dynamic_cast<const ESOAPDomConvertError*>(&e)) return "ESOAPDomConvertError";
  if (dynamic_cast<const EDOMParseError*>(&e)) return "EDOMParseError";
  if (dynamic_cast<const EXMLDocError*>(&e)) return "EXMLDocError";
  if (dynamic_cast<const ESilentAbort*>(&e)) return "ESilentAbort";
  if (dynamic_cast<const Exception*>(&e)) return "Exception";
  return "std::exception";
}

}  // namespace marovia
