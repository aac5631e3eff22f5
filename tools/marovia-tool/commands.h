#pragma once
// Subcommands of marovia-tool. Each gets the arguments after its own name and
// whether --json was given (already removed from args), prints its result on
// standard output and returns the process exit code.
#include <string>
#include <vector>

namespace marovia::tool {

using Args = std::vector<std::string>;

int CmdEncode(const Args& args, bool json);   // encode OPERATION [ARG...]
int CmdDecode(const Args& args, bool json);   // decode OPERATION  (reply on stdin)
int CmdCall(const Args& args, bool json);     // call URL OPERATION [ARG...]
int CmdMessage(const Args& args, bool json);  // message TEXT
int CmdCursor(const Args& args, bool json);   // cursor TEXT
int CmdDiskId(const Args& args, bool json);   // diskid [--identify FILE]

}  // namespace marovia::tool
