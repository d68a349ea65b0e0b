# Warnings are errors on the project's own code only; third-party headers are
# included as system headers so they cannot break the build.
function(sorven_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # What a mutex guards is declared (kit/platform/ThreadAnnotations.h), and
  # clang refuses a guarded member touched without its lock.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # g++ 12 at -O3 reports impossible overlaps inside libstdc++'s own string
  # code (-Wrestrict false positive, GCC bug 105329); keep it a warning there.
  # With the sanitizers at -O1 it also reports libstdc++'s own regex and
  # std::function state as maybe uninitialised (GCC bug 107138 and kin).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # Its string concatenation of macro-made literals also trips a false
    # -Warray-bounds (GCC bug 105651).
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized
                                             -Wno-error=array-bounds)
  endif()
endfunction()

# A library's files are compiled in batches of eight, each batch as one
# translation unit: most of a file's compile time is the headers it shares with
# its neighbours, and this cuts the build of kit/ by more than half. Names in
# anonymous namespaces must therefore be unique within a library.
function(sorven_unity_build target)
  if(SORVEN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# sorven_library(<name> SOURCES ... DEPS ...): one static library per area.
function(sorven_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  sorven_unity_build(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  sorven_warnings(${name})
endfunction()

# The flags every test file is compiled with. Test code waits on the code
# under test, which keeps its own flags, and is most of what is compiled:
# -O0 takes a third off its build time against -O1 (and -O1 half against -O2),
# and no line tables a sixth more. A failing test names its file and line
# itself; the sanitizer presets keep the tables for their reports.
set(SORVEN_TEST_OPTIMIZATION "-O0;-g0" CACHE STRING "Optimisation and debug flags of test code")
function(sorven_test_flags target)
  sorven_warnings(${target})
  if(SORVEN_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${SORVEN_TEST_OPTIMIZATION})
  endif()
  # The fuzz preset's coverage counters guide the fuzzers through the code
  # under test; in the tests themselves they guide nothing and cost a fifth
  # of their compile time.
  if(CMAKE_CXX_FLAGS MATCHES "fuzzer-no-link")
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# A test binary's files are compiled as one translation unit: they share
# most of their headers and the templates those instantiate, which is most
# of a test file's compile time. Names in anonymous namespaces must therefore
# be unique among a binary's files.
function(sorven_test_unity_build target)
  if(NOT SORVEN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # g++ takes the included test files for headers and warns that their
  # fixtures in anonymous namespaces are bases of the test classes.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# SORVEN_TEST_FOLDERS narrows a build to the tests of some folders (paths
# under tests/, each folder by itself, not its sub-folders): the other tests
# are neither built nor run, and the libraries and tools are built only as
# far as those tests need them. Empty: every test.
set(SORVEN_TEST_FOLDERS "" CACHE STRING "Test folders to build and run (under tests/); empty for all")
function(sorven_test_folder_in_scope out)
  set(in TRUE)
  if(SORVEN_TEST_FOLDERS)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT folder IN_LIST SORVEN_TEST_FOLDERS)
      set(in FALSE)
    endif()
  endif()
  set(${out} ${in} PARENT_SCOPE)
endfunction()

# sorven_test(<name> LABEL <area> SOURCES ... DEPS ... [PROPERTIES ...]):
# one GoogleTest binary whose cases are registered with ctest under a label.
# A property's value must be a single word: the argument passing flattens a
# list, so RESOURCE_LOCK "a;b" would lock only "a". Tests that start the
# application or a plug-in host's PipeWire nodes all take the one lock
# "sorven-host-nodes".
function(sorven_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  sorven_test_folder_in_scope(in_scope)
  if(NOT in_scope)
    # Still defined, so that the folder's own settings apply cleanly; never
    # built or run.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY SORVEN_TESTS_IN_SCOPE ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  sorven_test_flags(${name})
  sorven_test_unity_build(${name})
  # A case that calls GTEST_SKIP exits 0; without the expression ctest would
  # count it as passed. (In CI a missing service fails instead of skipping.)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${ARG_LABEL} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${ARG_PROPERTIES})
endfunction()
