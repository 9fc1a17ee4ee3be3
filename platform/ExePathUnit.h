// Where the system keeps its files: the programs beside the running executable, the data in
// the folder DataDirUnit's rule gives for it.
#pragma once

#include <string>

#include "platform/DataDirUnit.h"

// The executable's directory with its trailing '/' (the Windows builds: the directory of the
// module this code is linked into, with its trailing '\'). The current directory plays no
// part.
std::string ExeDir();

// The installed folders this build was configured with (CMake's ORVO_INSTALLED_PROGRAM_DIR
// and ORVO_INSTALLED_DATA_DIR; the Windows builds: as Wine names them on its Z: drive).
TInstalledDirs InstalledDirs();

// The folder of Option.ini, the daily logs, Client.db and the simulator's files, with its
// trailing separator: the installed data folder for a program in the installed programs
// folder, ExeDir() anywhere else.
std::string DataDir();
