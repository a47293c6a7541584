# Links a shared library or plug-in so that no symbol is left unresolved.
# Sanitizer runtimes of clang are linked into executables only, so the check
# is left out of clang's sanitizer builds.
function(zemta_no_undefined target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
     AND (ZEMTA_FUZZ OR ZEMTA_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# Registers a GoogleTest program with ctest. By default the whole program is
# one test: one process and one sanitizer start-up for all its cases, and a
# program that only passes case by case fails. SHARDS n (or the variable
# ZEMTA_TEST_SHARDS_<target>) splits a long program into n tests through
# GoogleTest's sharding, so they run side by side. With ZEMTA_TEST_PER_CASE
# every case is a test of its own (the ThreadSanitizer run picks single cases
# by name); TIMEOUT is then each case's hang guard. ZEMTA_TEST_COST_<target>
# gives ctest the program's usual seconds.
function(zemta_register_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT;PCH" "" ${ARGN})
  set(env "ZEMTA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp")
  zemta_reuse_test_pch(${target} ${ARG_PCH})
  set_property(GLOBAL APPEND PROPERTY ZEMTA_GTEST_TARGETS ${target})
  if(ZEMTA_TEST_PER_CASE)
    set(props ENVIRONMENT "${env}")
    if(ARG_TIMEOUT)
      list(APPEND props TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    return()
  endif()
  if(NOT ARG_SHARDS AND DEFINED ZEMTA_TEST_SHARDS_${target})
    set(ARG_SHARDS ${ZEMTA_TEST_SHARDS_${target}})
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  # A whole program's guard covers all its cases.
  set(ARG_TIMEOUT 1200)
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT}
      FAIL_REGULAR_EXPRESSION "Running 0 tests from")
    if(DEFINED ZEMTA_TEST_COST_${target})
      set_tests_properties(${target} PROPERTIES COST ${ZEMTA_TEST_COST_${target}})
    endif()
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.shard${index} COMMAND ${target})
    set_tests_properties(${target}.shard${index} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
      FAIL_REGULAR_EXPRESSION "Running 0 tests from")
    if(DEFINED ZEMTA_TEST_COST_${target})
      math(EXPR cost "${ZEMTA_TEST_COST_${target}} / ${ARG_SHARDS}")
      set_tests_properties(${target}.shard${index} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# Parsing GoogleTest and the standard headers is about half of a test
# program's compile: the test programs reuse one precompiled copy, from a
# holder program built with the same flags (PIE, sanitizers). A holder of
# one's own (the GUI tests' adds Qt) can be named instead.
option(ZEMTA_PCH "Precompile the headers the test programs share" ON)
set(ZEMTA_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable>
    <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex> <set> <string>
    <thread> <vector> CACHE INTERNAL "")
function(zemta_reuse_test_pch target)
  if(NOT ZEMTA_PCH)
    return()
  endif()
  set(holder ${ARGN})
  if(NOT holder)
    set(holder zemta_gtest_pch)
    if(NOT TARGET zemta_gtest_pch)
      add_executable(zemta_gtest_pch ${PROJECT_SOURCE_DIR}/cmake/pch/pch_holder.cpp)
      target_link_libraries(zemta_gtest_pch PRIVATE GTest::gtest Threads::Threads)
      target_precompile_headers(zemta_gtest_pch PRIVATE ${ZEMTA_TEST_PCH_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# Writes gtest-targets.txt into the build tree: each GoogleTest program with
# its sources, so a script can build only the programs that hold given cases.
function(zemta_write_gtest_target_list)
  get_property(targets GLOBAL PROPERTY ZEMTA_GTEST_TARGETS)
  set(lines "")
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(paths "")
    foreach(src ${sources})
      if(src MATCHES "\\.(cpp|cc|c)$")
        if(NOT IS_ABSOLUTE ${src})
          set(src ${dir}/${src})
        endif()
        string(APPEND paths " ${src}")
      endif()
    endforeach()
    string(APPEND lines "${target}${paths}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/gtest-targets.txt "${lines}")
endfunction()

# One test executable per test source: tests/<name>.cpp becomes <prefix>_<name>.
function(zemta_add_tests prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(ZEMTA_FUZZ)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(TARGET zemta_test_hooks)
      target_link_libraries(${target} PRIVATE zemta_test_hooks)
    endif()
    zemta_register_gtest(${target})
  endforeach()
endfunction()

# libFuzzer targets: tests/fuzz/<name>_fuzz.cpp, built in the fuzz build
# (clang, ZEMTA_FUZZ=ON) or beside the tests (ZEMTA_FUZZ_TARGETS=ON). Each
# becomes a ctest test that fuzzes for ZEMTA_FUZZ_SECONDS, starting from
# tests/fuzz/<name>_corpus when present.
function(zemta_add_fuzzers dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ZEMTA_FUZZ AND NOT ZEMTA_FUZZ_TARGETS)
    return()
  endif()
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${work})
    set(seeds "")
    string(REGEX REPLACE "_fuzz$" "" stem ${name})
    if(EXISTS ${dir}/${stem}_corpus)
      set(seeds ${dir}/${stem}_corpus)
    endif()
    add_test(NAME fuzz.${name}
      COMMAND ${name} -max_total_time=${ZEMTA_FUZZ_SECONDS} -rss_limit_mb=4096
              -timeout=25 -print_final_stats=1 ${work} ${seeds})
  endforeach()
endfunction()
