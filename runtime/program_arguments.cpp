/*
 * Holds its own copy of the program name; argv[0] points into it, argv[1] stays null.
 */
#include "runtime/program_arguments.h"

namespace marovia {

ProgramArguments::ProgramArguments(int argc, const char* const* argv)
    : m_name(argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "marovia") {
  m_argv[0] = m_name.data();
}

}  // namespace marovia
