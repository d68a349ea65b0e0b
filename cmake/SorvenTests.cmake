# The *Test.cpp files of a test folder make one binary, labelled with the
# area, each case its own ctest. One binary a folder, its files compiled as
# one translation unit, costs a third of the build time of a binary per
# file: most of a test file's compile is the headers it shares with its
# neighbours, and each binary links the libraries under test again. Names in
# anonymous namespaces must therefore be unique within a folder (all the
# files at once, so that adding a file never regroups the others), and a
# test that needs a process unlike its neighbours' (its own environment
# before start-up, nothing configured) lives in a folder of its own.
# SORVEN_FOLDER_TESTS names the folder's test target for the definitions
# and libraries its own CMakeLists adds.
function(sorven_tests_in_folder label)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  list(SORT tests)
  set(targets)
  if(tests)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder "${folder}")
    set(name tests_${folder})
    sorven_test(${name} LABEL ${label} SOURCES ${tests}
      DEPS ${ARG_DEPS} sorven_testsupport PROPERTIES ${ARG_PROPERTIES})
    list(APPEND targets ${name})
  endif()
  set(SORVEN_FOLDER_TESTS ${targets} PARENT_SCOPE)
endfunction()

# Tests that a rule holds because the compiler refuses to break it: `SOURCE`
# is compiled with the usage requirements of `DEPS` as it is, which must
# succeed, and with PLANTED defined, where every line it marks `// refused`
# must draw an error (scripts/check-refused-source). Label `build`. The
# objects are built only by the test.
function(sorven_refused_source name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  sorven_test_folder_in_scope(in_scope)
  if(NOT in_scope)
    return()
  endif()
  foreach(variant clean planted)
    add_library(${name}_${variant} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCE})
    target_link_libraries(${name}_${variant} PRIVATE ${ARG_DEPS})
    sorven_warnings(${name}_${variant})
  endforeach()
  target_compile_definitions(${name}_planted PRIVATE PLANTED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ${name}_refused
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-refused-source ${CMAKE_BINARY_DIR}
                   ${name}_clean ${name}_planted ${ARG_SOURCE})
  # One build at a time in the build folder: two would write its logs at once.
  set_tests_properties(${name}_refused PROPERTIES LABELS build RESOURCE_LOCK sorven-build-folder)
endfunction()
