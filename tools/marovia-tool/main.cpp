// marovia-tool: the client's own libraries on the command line, for support and
// debugging. See README.md for the subcommands.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

// The same text goes to stdout for --help and to stderr after usage mistakes.
constexpr const char* kUsage =
    "usage: marovia-tool [--json] COMMAND [ARG...]\n"
    "  encode OPERATION [ARG...]      print the request bytes of a call\n"
    "  decode OPERATION               read reply bytes on stdin, print the result\n"
    "  call URL OPERATION [ARG...]    perform one call through the proxy\n"
    "  message TEXT                   fields of a GetNewsList record and the pop-up's texts\n"
    "  cursor TEXT                    how a message cursor is read and its successor\n"
    "  diskid [--identify FILE]       this machine's identifier, or that of an IDENTIFY block\n"
    "OPERATION is UserLoginNow, UserExitNow, GetNewsList or GetNewsCount.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace marovia::tool;
  bool json = false;
  Args rest;
  // "--json" is taken out wherever it appears, even after the command's name, so a subcommand can
  // never receive it as an argument.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else {
      rest.emplace_back(argv[i]);
    }
  }
  // With no words at all, usage goes to stderr and the exit code is 2; an explicit --help or -h
  // prints it to stdout and exits 0. Only the first word is checked, so "encode --help" goes to
  // runEncode.
  if (rest.empty() || rest[0] == "--help" || rest[0] == "-h") {
    std::fputs(kUsage, rest.empty() ? stderr : stdout);
    return rest.empty() ? 2 : 0;
  }
  const std::string command = rest[0];
  const Args args(rest.begin() + 1, rest.end());
  if (command == "encode") return runEncode(args, json);
  if (command == "decode") return runDecode(args, json);
  if (command == "call") return runCall(args, json);
  if (command == "message") return runMessage(args, json);
  if (command == "cursor") return runCursor(args, json);
  if (command == "diskid") return runDiskId(args, json);
  // An unknown command exits 2, the same code as other usage errors.
  std::fprintf(stderr, "marovia-tool: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
