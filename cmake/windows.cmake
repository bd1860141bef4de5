# The Windows build, cross-compiled with MinGW-w64 (the toolchain files beside this one):
# Pellsweep.exe or Pellsweep64.exe as the toolchain says, and with the 64-bit one the
# helpers of the Wine tests and the conformance probe.

# One Windows executable (32- or 64-bit, as the toolchain says) and the test helpers.
enable_language(RC)
if(NOT PELLSWEEP_OUTPUT_DIR)
    set(PELLSWEEP_OUTPUT_DIR ${CMAKE_BINARY_DIR})
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(exe_name Pellsweep64)
else()
    set(exe_name Pellsweep)
endif()
set(static_flags -static -static-libgcc -static-libstdc++ -s)

add_executable(pellsweep ${PELLSWEEP_SOURCES} src/run/main.cpp src/res/pellsweep.rc)
target_include_directories(pellsweep PRIVATE src)
target_compile_options(pellsweep PRIVATE -Os -Wall -Wextra)
target_link_options(pellsweep PRIVATE ${static_flags})
target_link_libraries(pellsweep PRIVATE advapi32 shlwapi user32 ole32 oleaut32 wbemuuid uuid)
# The version resource names the file each build makes.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set_source_files_properties(src/res/pellsweep.rc PROPERTIES COMPILE_DEFINITIONS PELLSWEEP_64BIT)
endif()
set_target_properties(pellsweep PROPERTIES OUTPUT_NAME ${exe_name}
                      RUNTIME_OUTPUT_DIRECTORY ${PELLSWEEP_OUTPUT_DIR})

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(GLOB tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
    foreach(tool_source ${tool_sources})
        get_filename_component(tool ${tool_source} NAME_WE)
        add_executable(tool_${tool} ${tool_source})
        target_link_options(tool_${tool} PRIVATE ${static_flags})
        set_target_properties(tool_${tool} PROPERTIES OUTPUT_NAME ${tool}
                              RUNTIME_OUTPUT_DIRECTORY ${PELLSWEEP_OUTPUT_DIR}/win64-tools)
    endforeach()

    # The conformance probe, run under Wine against its native twin (winsim-probe).
    add_executable(conformance_probe ${PROBE_SOURCES})
    target_include_directories(conformance_probe PRIVATE src)
    target_compile_options(conformance_probe PRIVATE -Wall -Wextra)
    target_link_options(conformance_probe PRIVATE ${static_flags})
    target_link_libraries(conformance_probe PRIVATE advapi32 shlwapi psapi setupapi ole32 oleaut32 wbemuuid uuid ntdll)
    set_target_properties(conformance_probe PROPERTIES OUTPUT_NAME probe
                          RUNTIME_OUTPUT_DIRECTORY ${PELLSWEEP_OUTPUT_DIR}/win64-tools)
endif()
