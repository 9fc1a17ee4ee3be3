# The Windows parts, cross-compiled by the project in this folder (CMakeLists.txt, with
# MingwToolchain.cmake) where Debian's i686 mingw-w64 compiler is present: the bridge's host
# MainDllHost.exe and our simulator as MainDll.dll into bin/, the do-nothing DLL lacking
# ReadCard into tests/ and the whole do-nothing DLL into bench/. Included by the top level.

# Searched at every configure: tools/test installs the compiler into a build configured
# before it was there, and the next configure picks it up.
find_program(ORVO_MINGW_CXX i686-w64-mingw32-g++-posix)
if(ORVO_MINGW_CXX)
  include(ExternalProject)
  ExternalProject_Add(orvo_windows
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows-parts
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake
      -DCMAKE_CXX_COMPILER=${ORVO_MINGW_CXX}
      -DCMAKE_BUILD_TYPE=Release
      -DORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DORVO_BIN_DIR=${ORVO_BIN_DIR}
      -DORVO_TESTS_DIR=${CMAKE_BINARY_DIR}/tests
      -DORVO_BENCH_DIR=${CMAKE_BINARY_DIR}/bench
      -DORVO_INSTALLED_PROGRAM_DIR=${ORVO_INSTALLED_PROGRAM_DIR}
      -DORVO_INSTALLED_DATA_DIR=${ORVO_INSTALLED_DATA_DIR}
    BUILD_ALWAYS ON  # its own build tool decides what is out of date
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ORVO_BIN_DIR}/MainDllHost.exe ${ORVO_BIN_DIR}/MainDll.dll
                     ${CMAKE_BINARY_DIR}/tests/MainDllPartial.dll
                     ${CMAKE_BINARY_DIR}/bench/MainDllNull.dll)
  set(ORVO_WINDOWS_PARTS ON CACHE INTERNAL "MainDllHost.exe and MainDll.dll are built")
  message(STATUS "Windows parts: MainDllHost.exe and MainDll.dll built with ${ORVO_MINGW_CXX}")
else()
  set(ORVO_WINDOWS_PARTS OFF CACHE INTERNAL "MainDllHost.exe and MainDll.dll are built")
  message(STATUS "Windows parts: i686-w64-mingw32-g++-posix not found (Debian package "
                 "g++-mingw-w64-i686): MainDllHost.exe and MainDll.dll are not built and the "
                 "Wine tests are left out; tools/test installs it")
endif()
