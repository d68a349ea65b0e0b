# Warnings are errors on the project's own code only; third-party headers are
# included as system headers so they cannot break the build.
function(sorven_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # g++ 12 at -O3 reports impossible overlaps inside libstdc++'s own string
  # code (-Wrestrict false positive, GCC bug 105329); keep it a warning there.
  # With the sanitizers at -O1 it also reports libstdc++'s own regex and
  # std::function state as maybe uninitialised (GCC bug 107138 and kin).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# sorven_library(<name> SOURCES ... DEPS ...): one static library per area.
function(sorven_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  sorven_warnings(${name})
endfunction()

# sorven_test(<name> LABEL <area> SOURCES ... DEPS ... [PROPERTIES ...]):
# one GoogleTest binary whose cases are registered with ctest under a label.
function(sorven_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  sorven_warnings(${name})
  # Test code needs no heavy optimisation, and it is most of what is
  # compiled: -O1 roughly halves its build time. The code under test keeps
  # its own flags.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
endfunction()
