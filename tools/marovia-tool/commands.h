#pragma once
// Subcommands of marovia-tool. Each gets the arguments after its own name and
// whether --json was given (already removed from args), prints its result on
// standard output and returns the process exit code.
#include <string>
#include <vector>

namespace marovia::tool {

using Args = std::vector<std::string>;

int runEncode(const Args& args, bool json);   // encode OPERATION [ARG...]
int runDecode(const Args& args, bool json);   // decode OPERATION  (reply on stdin)
int runCall(const Args& args, bool json);     // call URL OPERATION [ARG...]
int runMessage(const Args& args, bool json);  // message TEXT
int runCursor(const Args& args, bool json);   // cursor TEXT
int runDiskId(const Args& args, bool json);   // diskid [--identify FILE | --sysfs DIR]

}  // namespace marovia::tool
