# orvo_maindll_library(TARGET): TARGET, a shared library defining the encoder library's seven
# functions, exports those seven and nothing else (doorlock/MainDll.h marks them); the
# platform code and whatever else it links stay private, so they never collide with the
# program's own copies. Every symbol must resolve at link time, so a missing piece fails the
# build, not the first call; except in the fuzz build, where clang leaves the sanitizers'
# runtime to the executable. tests/bridge/MainDllExportsTest.cpp checks what is exported.
set(ORVO_MAINDLL_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/MainDllExports.map)

function(orvo_maindll_library target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ORVO_MAINDLL_EXPORTS_MAP})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${ORVO_MAINDLL_EXPORTS_MAP}"
    "LINKER:--exclude-libs,ALL"
    "LINKER:--as-needed")
  if(NOT ORVO_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
