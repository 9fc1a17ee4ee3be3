// Where the system keeps its data files: Option.ini, the daily logs, Client.db and the
// simulator's MainDllSim.ini and MainDllSim.log. The rule, as pure functions compiled into the
// Linux programs and the Windows builds alike (our simulator as MainDll.dll under Wine);
// ExePathUnit's DataDir() applies it to the running program. Any thread may call them.
//
// Installed from the packages, programs and data are apart: a program whose own folder is the
// installed programs folder keeps its data in the installed data folder, so that nothing the
// service or an operator writes lies where programs and libraries are loaded from. Anywhere
// else (the build tree, a copied folder) a program keeps its data beside itself. The
// program's real location alone decides: no environment variable, setting or argument can
// point it at other files.
#pragma once

#include <string>
#include <string_view>

// The installed programs folder and the installed data folder, each with its trailing
// separator.
struct TInstalledDirs {
  std::string ProgramDir;
  std::string DataDir;
};

// How folder names compare: byte for byte (Linux), or as Windows does, without regard to the
// letter case of ASCII letters and with '/' and '\' alike.
enum class TPathCase { Exact, Ignore };

// The data folder of a program whose folder is ProgramDir (with its trailing separator):
// Installed.DataDir when ProgramDir is Installed.ProgramDir, ProgramDir itself otherwise.
std::string DataDirFor(const std::string& ProgramDir, const TInstalledDirs& Installed,
                       TPathCase Case);

// Wine's name for an absolute Unix path, through the Z: drive that maps the root folder:
// "/opt/orvo-doorlock/" is "Z:\opt\orvo-doorlock\".
std::string WineDosPath(std::string_view UnixPath);
