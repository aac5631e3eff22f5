// encode, decode and call: the service client's converter, web node and proxy on the
// command line.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/errors.h"
#include "service/inv_registry.h"
#include "service/soap_converter.h"
#include "commands.h"
#include "json.h"

namespace marovia::tool {
namespace {

// A mistake on the command line: usage text on standard error, exit code 2.
struct UsageError {
  std::string text;
};

const InterfaceInfo& Contract() {
  RegisterUserLoginSoap();
  static const std::shared_ptr<const InterfaceInfo> info = InvRegistry().GetInterfaceInfo(kUserLoginSoapName);
  return *info;
}

int OperationIndex(const std::string& name) {
  const InterfaceInfo& intf = Contract();
  for (std::size_t i = 0; i < intf.Methods.size(); ++i) {
    if (intf.Methods[i].Name == name) return static_cast<int>(i);
  }
  throw UsageError{"unknown operation '" + name + "' (UserLoginNow, UserExitNow, GetNewsList or GetNewsCount)"};
}

std::string Signature(const MethodInfo& method) {
  std::string text = method.Name;
  for (const ParamInfo& p : method.Params) text += " " + std::string(p.Type == TypeKind::Int ? "INT:" : "") + p.Name;
  return text;
}

// The arguments of operation index from the words after its name.
std::vector<Argument> Arguments(int index, const Args& words, std::size_t first) {
  const MethodInfo& method = Contract().Methods[static_cast<std::size_t>(index)];
  if (words.size() - first != method.Params.size()) {
    throw UsageError{method.Name + " takes " + std::to_string(method.Params.size()) +
                     " argument(s): " + Signature(method)};
  }
  std::vector<Argument> args;
  for (std::size_t i = 0; i < method.Params.size(); ++i) {
    const std::string& word = words[first + i];
    if (method.Params[i].Type == TypeKind::Int) {
      std::int32_t value = 0;
      const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (ec != std::errc() || end != word.data() + word.size()) {
        throw UsageError{method.Params[i].Name + " must be a signed 32-bit integer, not '" + word + "'"};
      }
      args.emplace_back(value);
    } else {
      args.emplace_back(word);
    }
  }
  return args;
}

void PrintResult(const std::optional<std::string>& result, bool json, JsonObject extra = {}) {
  if (json) {
    JsonObject out;
    if (result) out.Add("result", *result);
    else out.AddNull("result");
    std::string text = out.Str();
    const std::string more = extra.Str();
    if (more != "{}") text = text.substr(0, text.size() - 1) + ", " + more.substr(1);
    std::printf("%s\n", text.c_str());
  } else if (result) {
    std::fwrite(result->data(), 1, result->size(), stdout);
    std::fputc('\n', stdout);
  }
}

// Prints the error the way every subcommand does and returns exit code 1.
// replyStatus/boundary are added by call --json.
int PrintError(const std::exception& e, bool json, std::optional<int> replyStatus = std::nullopt,
               std::optional<std::string> boundary = std::nullopt) {
  const char* cls = ServiceErrorClass(e);
  if (!json) {
    std::printf("ERROR %s: %s\n", cls, e.what());
    return 1;
  }
  JsonObject out;
  out.Add("error", cls).Add("message", e.what());
  bool hasStatus = false;
  if (const auto* fault = dynamic_cast<const ERemotableException*>(&e)) {
    out.Add("faultcode", fault->FaultCode).Add("faultactor", fault->FaultActor).Add("detail", fault->FaultDetail);
  } else if (const auto* http = dynamic_cast<const ESOAPHTTPException*>(&e)) {
    out.Add("status", static_cast<std::int64_t>(http->StatusCode));
    hasStatus = true;
  }
  if (replyStatus && !hasStatus) out.Add("status", static_cast<std::int64_t>(*replyStatus));
  if (boundary) out.Add("mime_boundary", *boundary);
  std::printf("%s\n", out.Str().c_str());
  return 1;
}

int Usage(const UsageError& error, const char* usage) {
  std::fprintf(stderr, "marovia-tool: %s\nusage: marovia-tool [--json] %s\n", error.text.c_str(), usage);
  return 2;
}

}  // namespace

int CmdEncode(const Args& args, bool json) {
  constexpr const char* kUsage = "encode OPERATION [ARG...]";
  try {
    if (args.empty()) throw UsageError{"encode needs an operation"};
    const int index = OperationIndex(args[0]);
    const std::string request = SoapConverter().Encode(Contract(), index, Arguments(index, args, 1));
    if (json) {
      std::printf("%s\n", JsonObject().Add("result", request).Str().c_str());
    } else {
      std::fwrite(request.data(), 1, request.size(), stdout);
    }
    return 0;
  } catch (const UsageError& e) {
    return Usage(e, kUsage);
  } catch (const std::exception& e) {
    return PrintError(e, json);
  }
}

int CmdDecode(const Args& args, bool json) {
  constexpr const char* kUsage = "decode OPERATION < REPLY";
  try {
    if (args.size() != 1) throw UsageError{"decode takes one operation and reads the reply on standard input"};
    const int index = OperationIndex(args[0]);
    std::cin >> std::noskipws;
    const std::string reply((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const InterfaceInfo& intf = Contract();
    std::string result = SoapConverter().Decode(intf, index, reply);
    const bool hasResult = intf.Methods[static_cast<std::size_t>(index)].Result != TypeKind::None;
    PrintResult(hasResult ? std::optional<std::string>(std::move(result)) : std::nullopt, json);
    return 0;
  } catch (const UsageError& e) {
    return Usage(e, kUsage);
  } catch (const std::exception& e) {
    return PrintError(e, json);
  }
}

int CmdCall(const Args& args, bool json) {
  constexpr const char* kUsage = "call URL OPERATION [ARG...]";
  THTTPRIO rio;
  try {
    if (args.size() < 2) throw UsageError{"call needs an address and an operation"};
    const int index = OperationIndex(args[1]);
    const std::vector<Argument> values = Arguments(index, args, 2);
    const UserLoginSoapPtr service = GetUserLoginSoap(false, args[0], &rio);
    std::optional<std::string> result;
    switch (index) {
      case kUserLoginNow:
        result = service->UserLoginNow(std::get<std::string>(values[0]), std::get<std::string>(values[1]),
                                       std::get<std::string>(values[2]));
        break;
      case kUserExitNow:
        service->UserExitNow(std::get<std::string>(values[0]), std::get<std::string>(values[1]));
        break;
      case kGetNewsList: result = service->GetNewsList(std::get<std::int32_t>(values[0])); break;
      default: result = service->GetNewsCount(); break;
    }
    JsonObject extra;
    extra.Add("status", static_cast<std::int64_t>(rio.HTTPWebNode().StatusCode()))
        .Add("mime_boundary", rio.HTTPWebNode().MimeBoundary());
    PrintResult(result, json, extra);
    return 0;
  } catch (const UsageError& e) {
    return Usage(e, kUsage);
  } catch (const std::exception& e) {
    return PrintError(e, json, rio.HTTPWebNode().StatusCode(), rio.HTTPWebNode().MimeBoundary());
  }
}

}  // namespace marovia::tool
