# Project helpers. Tests mirror the source tree under tests/, benchmarks live
# under bench/, fuzz targets under fuzz/.
include(GoogleTest)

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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 120 ENVIRONMENT "FERROX_BIN=${PROJECT_BINARY_DIR}/bin;FERROX_SOURCE=${PROJECT_SOURCE_DIR}")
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
