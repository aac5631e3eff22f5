// The reply decoder on any bytes: a result or one of the service's errors, never a
// crash, a leak or undefined behaviour. The first byte picks the operation (low two
// bits) and whether the reply is first taken as a multipart body with boundary
// "MIME_b" (bit 2); the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/errors.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marovia;
  if (size == 0) return 0;
  const Operation& operation = kUserLoginOperations[data[0] & 3u];
  std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if ((data[0] & 4u) != 0) reply = soapPartOfMultipart(reply, "MIME_b");
    (void)decodeReply(operation, reply);
  } catch (const Exception&) {
    // every error of a bad reply is one of ours
  }
  return 0;
}
