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
