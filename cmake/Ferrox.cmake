# Project helpers. Tests mirror the source tree under tests/, benchmarks live
# under bench/, fuzz targets under fuzz/.
include(GoogleTest)

# Precompiled headers for the tests: GoogleTest, the protobuf runtime, JSON and
# the standard headers most tests include (third-party and system headers
# only: a project header here would rebuild every test whenever it changes).
# With GCC one object library builds them and every test reuses its .gch: its
# flags are the tests' flags, and -D options that these headers never look at
# (the tests differ only in those) do not stop GCC from taking it. Clang
# refuses a precompiled header built with other -D options, so there each test
# precompiles its own; -fno-pch-timestamp lets ccache cache them.
option(FERROX_PCH "Precompiled headers for the tests" ON)
set(FERROX_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <google/protobuf/message.h> <google/protobuf/generated_message_reflection.h>
  <nlohmann/json.hpp>
  <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <thread> <unordered_map> <vector>)
if(FERROX_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/ferrox_test_pch.cpp CONTENT "// holds the tests' precompiled headers\n")
  add_library(ferrox_test_pch OBJECT ${PROJECT_BINARY_DIR}/ferrox_test_pch.cpp)
  set_target_properties(ferrox_test_pch PROPERTIES EXCLUDE_FROM_ALL TRUE)
  target_link_libraries(ferrox_test_pch PRIVATE GTest::gmock GTest::gtest protobuf::libprotobuf
    nlohmann_json::nlohmann_json)
  target_precompile_headers(ferrox_test_pch PRIVATE ${FERROX_TEST_PCH_HEADERS})
endif()
if(FERROX_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# ferrox_use_test_pch(TARGET): a test target takes the tests' precompiled headers.
function(ferrox_use_test_pch target)
  if(TARGET ferrox_test_pch)
    target_precompile_headers(${target} REUSE_FROM ferrox_test_pch)
  elseif(FERROX_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_link_libraries(${target} PRIVATE protobuf::libprotobuf nlohmann_json::nlohmann_json)
    target_precompile_headers(${target} PRIVATE ${FERROX_TEST_PCH_HEADERS})
  endif()
endfunction()

# ferrox_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; every TEST becomes its own ctest entry, so
# `ctest -R Name` runs one. Tests are left out of the default build: the
# `tests` target (`make test`) builds them.
function(ferrox_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY FERROX_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  ferrox_use_test_pch(${name})
  ferrox_discover_tests(${name})
endfunction()

# The variables every test runs with.
set(FERROX_TEST_ENVIRONMENT "FERROX_BIN=${PROJECT_BINARY_DIR}/bin" "FERROX_SOURCE=${PROJECT_SOURCE_DIR}")

# ferrox_discover_tests(TARGET [TEST_PREFIX p] [TEST_FILTER f] [ENVIRONMENT A=1 B=2 ...])
# Every TEST of TARGET as its own ctest entry, run with FERROX_TEST_ENVIRONMENT
# and the given variables. gtest_discover_tests splits a list value in its
# PROPERTIES into separate arguments, so only the first variable would arrive;
# the environment is set instead by a file ctest reads after the discovered
# tests, on the list of tests discovery leaves.
function(ferrox_discover_tests target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;TEST_FILTER" "ENVIRONMENT" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}${ARG_TEST_PREFIX}_tests" list)
  set(extra "")
  if(ARG_TEST_PREFIX)
    list(APPEND extra TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  if(ARG_TEST_FILTER)
    list(APPEND extra TEST_FILTER ${ARG_TEST_FILTER})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_LIST ${list} ${extra}
    PROPERTIES TIMEOUT 120)
  set(environment ${FERROX_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${list}_environment.cmake")
  file(WRITE "${file}" "if(${list})\n  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# ferrox_add_bench(NAME SOURCES a.cpp LIBS lib1) — only with FERROX_BENCH (`make bench`).
function(ferrox_add_bench name)
  if(NOT FERROX_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# ferrox_add_fuzz(NAME SOURCES a.cpp LIBS lib1) — only with FERROX_FUZZ.
function(ferrox_add_fuzz name)
  if(NOT FERROX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY FERROX_FUZZ_TARGETS ${name})
endfunction()

# ferrox_add_java(TARGET OUTPUT_DIR a.java b.java ...) — compiles Java sources
# into OUTPUT_DIR with the build's other class folders on the class path.
function(ferrox_add_java target outdir)
  set(sources "")
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(stamp ${outdir}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${outdir}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -nowarn -d ${outdir} -cp ${FERROX_JAVA_CLASSPATH} ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources}
    COMMENT "javac ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
endfunction()
