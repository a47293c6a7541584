# Links a shared library or plug-in so that no symbol is left unresolved.
# Sanitizer runtimes of clang are linked into executables only, so the check
# is left out of the fuzz build.
function(zemta_no_undefined target)
  if(NOT ZEMTA_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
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
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ZEMTA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp")
  endforeach()
endfunction()

# libFuzzer targets: tests/fuzz/<name>_fuzz.cpp, built only in the fuzz
# build (clang, ZEMTA_FUZZ=ON). Each becomes a ctest test that fuzzes for
# ZEMTA_FUZZ_SECONDS, starting from tests/fuzz/<name>_corpus when present.
function(zemta_add_fuzzers dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ZEMTA_FUZZ)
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
