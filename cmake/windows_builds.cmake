# From the native build: both Windows executables, each a build of this same source tree
# with its MinGW toolchain, and the Wine tests that run them.
include(ExternalProject)
foreach(arch i686 x86_64)
    find_program(${arch}_compiler ${arch}-w64-mingw32-g++-win32)
    if(NOT ${arch}_compiler)
        message(FATAL_ERROR "${arch}-w64-mingw32-g++-win32 not found: install g++-mingw-w64 "
                            "(see README.md) or configure with -DPELLSWEEP_WINDOWS=OFF")
    endif()
    ExternalProject_Add(windows_${arch}
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/windows-${arch}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-${arch}.cmake
                   -DCMAKE_BUILD_TYPE=MinSizeRel
                   -DPELLSWEEP_OUTPUT_DIR=${CMAKE_BINARY_DIR}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
endforeach()

set(PELLSWEEP_EXE ${CMAKE_BINARY_DIR}/Pellsweep.exe)
set(PELLSWEEP64_EXE ${CMAKE_BINARY_DIR}/Pellsweep64.exe)
set(WIN64_TOOLS_DIR ${CMAKE_BINARY_DIR}/win64-tools)
set(PELLSWEEP_SIM $<TARGET_FILE:pellsweep-sim>)
set(PELLSWEEP_PROBE_NATIVE $<TARGET_FILE:winsim-probe>)

add_test(NAME windows_executables
         COMMAND ${CMAKE_SOURCE_DIR}/tests/check_executables.sh ${PELLSWEEP_EXE} ${PELLSWEEP64_EXE})
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
    add_subdirectory(tests/wine)
endif()
