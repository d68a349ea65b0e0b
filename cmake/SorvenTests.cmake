# Every *Test.cpp of a test folder becomes its own binary, labelled with the area.
function(sorven_tests_in_folder label)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  set(targets)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    sorven_test(${label}_${stem} LABEL ${label} SOURCES ${src}
      DEPS ${ARG_DEPS} sorven_testsupport PROPERTIES ${ARG_PROPERTIES})
    list(APPEND targets ${label}_${stem})
  endforeach()
  # The folder's test targets, for the definitions and libraries its own
  # CMakeLists adds.
  set(SORVEN_FOLDER_TESTS ${targets} PARENT_SCOPE)
endfunction()
