// encode, decode and call: the service client's SOAP messages, proxy and HTTP transport
// on the command line.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "json_output.h"
#include "service/errors.h"
#include "service/http_transport.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/soap_proxy.h"
#include "service/user_login_client.h"
#include "service_config.h"

namespace marovia::tool {
namespace {

// A mistake on the command line: usage text on standard error, exit code 2.
struct UsageError {
  // Holds the complaint alone; usage() adds the subcommand's usage line and returns 2.
  std::string text;
};

// Matches the name exactly and case-sensitively against the contract's operations. On no match it
// throws UsageError, which every caller turns into exit code 2.
const Operation& operationNamed(const std::string& name) {
  for (const Operation& operation : kUserLoginOperations) {
    if (operation.name == name) return operation;
  }
  throw UsageError{"unknown operation '" + name +
                   "' (UserLoginNow, UserExitNow, GetNewsList or GetNewsCount)"};
}

// For an operation X with a text parameter a and an int parameter b, this gives "X a INT:b".
std::string signature(const Operation& operation) {
  std::string text(operation.name);
  for (const Parameter& p : operation.parameters) {
    text += p.type == XsdType::Int ? " INT:" : " ";
    text += p.name;
  }
  return text;
}

// The arguments of operation from the words after its name; they refer to words.
std::vector<Argument> argumentsOf(const Operation& operation, const Args& words, std::size_t first) {
  const std::size_t count = operation.parameters.size();
  // Callers only pass a first no greater than words.size(): encode checks the list is not empty
  // and call checks for at least two words. So the subtraction cannot wrap, and both too few and
  // too many words are rejected.
  if (words.size() - first != count) {
    throw UsageError{std::string(operation.name) + " takes " + std::to_string(count) +
                     " argument(s): " + signature(operation)};
  }
  std::vector<Argument> arguments;
  for (std::size_t i = 0; i < count; ++i) {
    const Parameter& parameter = operation.parameters[i];
    const std::string& word = words[first + i];
    if (parameter.type == XsdType::Int) {
      std::int32_t value = 0;
      const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
      // The whole word must be a number: "-5" is accepted, while "+5", " 5" and "12x" are not, and
      // "2147483648" fails as out of range.
      if (error != std::errc() || end != word.data() + word.size()) {
        throw UsageError{std::string(parameter.name) + " must be a signed 32-bit integer, not '" + word +
                         "'"};
      }
      arguments.emplace_back(value);
    } else {
      arguments.emplace_back(word);
    }
  }
  return arguments;
}

// The result (nothing for an operation without one) as text, or as {"result": ...}
// followed by the members of extra.
void printResult(const std::optional<std::string>& result, bool json, const Json& extra = Json::object()) {
  if (json) {
    Json out = {{"result", result ? Json(*result) : Json(nullptr)}};
    // Members of extra go after "result" in the order given, since Json keeps insertion order.
    out.update(extra);
    std::printf("%s\n", jsonLine(out).c_str());
  } else if (result) {
    // fwrite writes the result's exact bytes, embedded NUL bytes included.
    std::fwrite(result->data(), 1, result->size(), stdout);
    std::fputc('\n', stdout);
  }
}

// Prints the error the way every subcommand does and returns exit code 1. call --json
// adds what the transport saw: the reply's status (unless the error carries one) and
// its MIME boundary.
struct ReplySeen {
  int status = 0;
  std::string mimeBoundary;
};
int printError(const std::exception& e, bool json, const std::optional<ReplySeen>& seen = std::nullopt) {
  const char* errorClass = serviceErrorClass(e);
  if (!json) {
    std::printf("ERROR %s: %s\n", errorClass, e.what());
    return 1;
  }
  Json out = {{"error", errorClass}, {"message", e.what()}};
  if (const auto* fault = dynamic_cast<const ERemotableException*>(&e)) {
    out["faultcode"] = fault->faultCode();
    out["faultactor"] = fault->faultActor();
    out["detail"] = fault->faultDetail();
  }
  // A status carried by the HTTP error wins over the status the transport last recorded.
  if (const auto* http = dynamic_cast<const ESOAPHTTPException*>(&e)) {
    out["status"] = http->statusCode();
  } else if (seen) {
    out["status"] = seen->status;
  }
  // Only call passes seen, so only its output has mime_boundary.
  if (seen) out["mime_boundary"] = seen->mimeBoundary;
  std::printf("%s\n", jsonLine(out).c_str());
  return 1;
}

int usage(const UsageError& error, const char* usage) {
  std::fprintf(stderr, "marovia-tool: %s\nusage: marovia-tool [--json] %s\n", error.text.c_str(), usage);
  return 2;
}

}  // namespace

int runEncode(const Args& args, bool json) {
  constexpr const char* kUsage = "encode OPERATION [ARG...]";
  // UsageError is not a std::exception, so the two handlers never overlap: command-line mistakes
  // exit 2, and anything thrown by the service code exits 1 through printError.
  try {
    if (args.empty()) throw UsageError{"encode needs an operation"};
    const Operation& operation = operationNamed(args[0]);
    const std::string request =
        encodeRequest(config::kServiceNamespace, operation, argumentsOf(operation, args, 1));
    if (json) {
      std::printf("%s\n", jsonLine({{"result", request}}).c_str());
    } else {
      // No newline is added, so the output is exactly the request bytes.
      std::fwrite(request.data(), 1, request.size(), stdout);
    }
    return 0;
  } catch (const UsageError& e) {
    return usage(e, kUsage);
  } catch (const std::exception& e) {
    return printError(e, json);
  }
}

int runDecode(const Args& args, bool json) {
  constexpr const char* kUsage = "decode OPERATION < REPLY";
  try {
    if (args.size() != 1)
      throw UsageError{"decode takes one operation and reads the reply on standard input"};
    const Operation& operation = operationNamed(args[0]);
    // Reads standard input to end of file; an empty input reaches decodeReply as an empty reply.
    const std::string reply((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string result = decodeReply(operation, reply);
    // For an operation without a result, the decoded text is dropped: JSON shows null and plain
    // output prints nothing.
    printResult(operation.result ? std::optional<std::string>(std::move(result)) : std::nullopt, json);
    return 0;
  } catch (const UsageError& e) {
    return usage(e, kUsage);
  } catch (const std::exception& e) {
    return printError(e, json);
  }
}

int runCall(const Args& args, bool json) {
  constexpr const char* kUsage = "call URL OPERATION [ARG...]";
  // The transport is kept optional so that seen() can tell whether it was ever built. A failure
  // before that gives a zeroed ReplySeen.
  std::optional<HttpTransport> transport;
  const auto seen = [&transport] {
    return transport ? ReplySeen{transport->lastStatus(), transport->lastMimeBoundary()} : ReplySeen{};
  };
  try {
    if (args.size() < 2) throw UsageError{"call needs an address and an operation"};
    const Operation& operation = operationNamed(args[1]);
    const std::vector<Argument> arguments = argumentsOf(operation, args, 2);
    // An empty address is the endpoint of the build-time configuration.
    transport.emplace(args[0].empty() ? serviceBaseAddress() + std::string(kEndpointPath) : args[0]);
    std::string result = SoapProxy(config::kServiceNamespace, *transport).call(operation, arguments);
    printResult(operation.result ? std::optional<std::string>(std::move(result)) : std::nullopt, json,
                {{"status", seen().status}, {"mime_boundary", seen().mimeBoundary}});
    return 0;
  } catch (const UsageError& e) {
    return usage(e, kUsage);
  } catch (const std::exception& e) {
    // After a failure, seen() gives the last status and boundary the transport recorded, if it
    // exists.
    return printError(e, json, seen());
  }
}

}  // namespace marovia::tool
