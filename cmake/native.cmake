# The native build: the program's code against winsim, its tests, the scenario runner,
# the README tools and the benchmarks.
enable_testing()

# The simulated machine: each domain in files of its own (model, calls, text formats).
file(GLOB WINSIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/winsim/src/*.cpp)
add_library(winsim STATIC ${WINSIM_SOURCES})
target_include_directories(winsim PUBLIC winsim/include)
target_compile_options(winsim PRIVATE -Wall -Wextra)

add_library(pellsweep_core STATIC ${PELLSWEEP_SOURCES})
target_include_directories(pellsweep_core PUBLIC src)
target_link_libraries(pellsweep_core PUBLIC winsim)
target_compile_options(pellsweep_core PRIVATE -Wall -Wextra)

add_executable(pellsweep-sim tools/pellsweep-sim/pellsweep_sim.cpp)
target_link_libraries(pellsweep-sim PRIVATE pellsweep_core)

# The conformance probe against winsim; its Windows build runs under Wine (tests/wine).
add_executable(winsim-probe ${PROBE_SOURCES})
target_include_directories(winsim-probe PRIVATE src)
target_link_libraries(winsim-probe PRIVATE winsim)
target_compile_options(winsim-probe PRIVATE -Wall -Wextra)

find_package(GTest REQUIRED)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
# The fault sweep, compiled once: the tests run a sample of it, pellsweep_sweep all of it.
add_library(pellsweep_fault_sweep STATIC tests/sweep/fault_sweep.cpp)
target_include_directories(pellsweep_fault_sweep PUBLIC tests)
target_link_libraries(pellsweep_fault_sweep PUBLIC pellsweep_core)
target_compile_definitions(pellsweep_fault_sweep PRIVATE PELLSWEEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_executable(pellsweep_tests ${TEST_SOURCES})
target_include_directories(pellsweep_tests PRIVATE tests)
target_link_libraries(pellsweep_tests PRIVATE pellsweep_fault_sweep GTest::gtest GTest::gtest_main)
target_compile_definitions(pellsweep_tests PRIVATE PELLSWEEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
include(GoogleTest)
# A test that hangs (a walk or wait that never ends) fails at this bound.
gtest_discover_tests(pellsweep_tests PROPERTIES TIMEOUT 300)

# The table of what the program removes, printed from its compiled-in tables for README.md
# (scripts/update-readme.sh writes it in; the test below fails when README's copy is stale).
add_executable(pellsweep_footprint_table tools/footprint-table/footprint_table.cpp)
target_link_libraries(pellsweep_footprint_table PRIVATE pellsweep_core)
add_test(NAME readme_footprint_table
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/update-readme.sh --check $<TARGET_FILE:pellsweep_footprint_table>)
add_test(NAME readme_admin_examples COMMAND ${CMAKE_SOURCE_DIR}/tests/admin_examples_test.sh ${CMAKE_SOURCE_DIR}/README.md)
add_custom_target(update_readme
                  COMMAND ${CMAKE_SOURCE_DIR}/scripts/update-readme.sh $<TARGET_FILE:pellsweep_footprint_table>
                  DEPENDS pellsweep_footprint_table)

# The whole fault sweep, run by hand (the test command runs a sample of it).
add_executable(pellsweep_sweep tests/sweep/sweep_main.cpp)
target_include_directories(pellsweep_sweep PRIVATE tests)
target_link_libraries(pellsweep_sweep PRIVATE pellsweep_fault_sweep)
target_compile_definitions(pellsweep_sweep PRIVATE PELLSWEEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Benchmarks: built with everything else, run by hand (build/pellsweep_bench), never by ctest.
find_package(benchmark QUIET)
if(benchmark_FOUND)
    file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
    add_executable(pellsweep_bench ${BENCH_SOURCES})
    target_link_libraries(pellsweep_bench PRIVATE pellsweep_core benchmark::benchmark)
    target_compile_definitions(pellsweep_bench PRIVATE PELLSWEEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
else()
    message(STATUS "Google Benchmark not found: pellsweep_bench is left out")
endif()
