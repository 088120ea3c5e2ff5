include(GoogleTest)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wswitch)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O2 reports Asio's coroutine frame allocator as a mismatched new/delete pair.
  add_compile_options(-Wno-mismatched-new-delete)
endif()
if(ZELK_WERROR)
  add_compile_options(-Werror)
endif()

if(ZELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZELK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZELK_FUZZ needs clang (libFuzzer)")
  endif()
  # libstdc++ 12 hides std::expected unless __cpp_concepts reports C++20's final value, which
  # clang 16 implements but does not yet announce.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L
                      -fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
  # Asio looks for clang coroutines only in libc++; libstdc++ 12 has them in <coroutine>.
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
  add_custom_target(fuzzers)
endif()

# Environment every test runs with: umockdev's preload comes before the sanitizer runtime.
# One variable only: gtest_discover_tests cannot carry a list-valued property.
set(ZELK_TEST_ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1")

# Sets <label_var> to the caller's T_LABELS joined into one word with dashes, or `unit` when it
# has none, and <timeout_var> to 120 s unless the caller gave one. gtest_discover_tests flattens
# list-valued properties, hence the single word.
macro(zelk_test_label_and_timeout label_var timeout_var)
  string(REPLACE ";" "-" ${label_var} "${T_LABELS}")
  if(NOT ${label_var})
    set(${label_var} unit)
  endif()
  if(NOT ${timeout_var})
    set(${timeout_var} 120)
  endif()
endmacro()

# zelk_add_test(<name> SOURCES ... [LIBS ...] [DEVICE] [LABELS ...] [TIMEOUT s])
# Labels are joined into one with dashes ("e2e-device"); `ctest -L` matches them by regex.
# A GoogleTest executable, each test case its own CTest entry. DEVICE runs it under
# umockdev-wrapper (the binary re-runs itself under it) so the simulated devices of
# testing/devsim replace /sys and /dev, and (unless labelled e2e) adds `<name>.whole`, the binary
# run whole. Tests without labels are labelled `unit`.
function(zelk_add_test name)
  cmake_parse_arguments(T "DEVICE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  if(T_DEVICE)
    target_link_libraries(${name} PRIVATE devsim_main)
    list(APPEND T_LABELS device)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(ZELK_FUZZ)
    # The fuzz build keeps the target, so callers may add definitions and dependencies to it,
    # but neither builds nor runs it.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  zelk_test_label_and_timeout(label T_TIMEOUT)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" LABELS "${label}" TIMEOUT ${T_TIMEOUT})
  if(T_DEVICE AND NOT "e2e" IN_LIST T_LABELS)
    # The whole binary in one process too, as a debugger runs it: what one case's testbed leaves
    # behind (descriptors, umockdev's table of wrapped ones) shows only there. Not for the window
    # tests: their servers take fixed addresses, which the cases run alongside would hold.
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES
      ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" LABELS "${label}" TIMEOUT 900)
  endif()
endfunction()

# zelk_add_command_test(<name> COMMAND ... [WORKING_DIRECTORY dir] [LABELS ...] [TIMEOUT s])
# A test that runs a command rather than a GoogleTest executable; labels and timeout as for
# zelk_add_test, and likewise not run in the fuzz build.
function(zelk_add_command_test name)
  # PARSE_ARGV keeps the semicolons inside a shell command's arguments.
  cmake_parse_arguments(PARSE_ARGV 1 T "" "WORKING_DIRECTORY;TIMEOUT" "COMMAND;LABELS")
  if(ZELK_FUZZ)
    return()
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  zelk_test_label_and_timeout(label T_TIMEOUT)
  add_test(NAME ${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
  set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT ${T_TIMEOUT})
endfunction()

# zelk_add_fuzzer(<name>_fuzzer SOURCES ... [LIBS ...] [CORPUS dir] [SECONDS n])
# Built only in the fuzz build; CTest runs it briefly over its corpus of kept finds.
function(zelk_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "_fuzzer$")
    message(FATAL_ERROR "fuzz target ${name}: fuzz targets are named <thing>_fuzzer")
  endif()
  if(NOT ZELK_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  set(args -max_total_time=${F_SECONDS} -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=5)
  if(F_CORPUS)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ${ZELK_TEST_ENVIRONMENT}
                     sh -c "mkdir -p '${work}' && exec \"$0\" \"$@\""
                     $<TARGET_FILE:${name}> ${args} ${work} ${F_CORPUS})
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> ${args})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
