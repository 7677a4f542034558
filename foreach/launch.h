// Running the user's command for one file through the command interpreter,
// one implementation per platform.
#pragma once

#include <string>

namespace qv {

// Runs the command prefix with path as one more argument, through the
// interpreter, and waits for it to end, whatever its exit status. The path
// reaches the command byte for byte, with nothing in it expanded or run.
// False, with errno set, when the interpreter could not start.
bool launch(const std::string& prefix, const std::string& path);

}  // namespace qv
