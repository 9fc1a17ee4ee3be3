// Where the system keeps its files: the directory of the running executable.
#pragma once

#include <string>

// The executable's directory with its trailing '/'. The current directory plays no part.
std::string ExeDir();
