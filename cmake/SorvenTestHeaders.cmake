# The headers nearly every test binary parses, precompiled once and shared.
# A test binary is a single translation unit (sorven_test_unity_build), so a
# header precompiled per binary would cost as much as it saves; one shared by
# all of them took a sixth off the compile of six test binaries with clang
# (18.4 s against 21.6 s each), which also instantiates the headers'
# templates once, in the shared header (-fpch-instantiate-templates, CMake's
# default for clang). g++ 12 compiled slower with precompiled headers than
# without, so they are clang's only.
#
# A precompiled header can only be used by files compiled with its language
# options: the tests that take Qt's usage requirements (position-independent
# code, not executable) share one that also holds Qt, the others one
# without. Extra definitions on a file's command line are no obstacle.
set(SORVEN_TEST_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <regex> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(SORVEN_QT_TEST_HEADERS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtTest/QtTest>)

option(SORVEN_SHARED_TEST_HEADERS "Precompile the headers the tests share (clang)" ON)

# Whether `target` takes the usage requirements of a library whose name
# matches `pattern`: through its own link libraries and, from there, the
# interface links of each library (a library's private links pass on no
# compile flags).
function(sorven_takes_usage_of target pattern out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue dep)
    # Generator expressions are not followed: $<LINK_ONLY:...> passes on no
    # usage requirements, and no other one here wraps Qt.
    if(dep MATCHES "^\\$<" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(dep MATCHES "${pattern}")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${dep})
      get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND queue ${next})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_sorven_test_header_host name headers)
  # An executable, so that it is compiled as the test binaries are
  # (position-independent executable code, where a library's is not).
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.cpp "// Only here to carry the shared test headers.\nint main() { return 0; }\n")
  add_executable(${name} ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json ${ARGN})
  sorven_test_flags(${name})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Called once every test binary is defined.
function(sorven_share_test_headers)
  if(NOT SORVEN_SHARED_TEST_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_property(tests GLOBAL PROPERTY SORVEN_TESTS_IN_SCOPE)
  set(plain)
  set(with_qt)
  foreach(t ${tests})
    sorven_takes_usage_of(${t} "^Qt6::" qt)
    if(qt)
      list(APPEND with_qt ${t})
    else()
      list(APPEND plain ${t})
    endif()
  endforeach()
  if(plain)
    _sorven_test_header_host(sorven_test_headers "${SORVEN_TEST_HEADERS}")
    set_target_properties(${plain} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM sorven_test_headers)
  endif()
  if(with_qt)
    _sorven_test_header_host(sorven_qt_test_headers "${SORVEN_TEST_HEADERS};${SORVEN_QT_TEST_HEADERS}"
      Qt6::Widgets)
    # Qt Test's headers without its usage requirements: those define the
    # test's own build folder, which differs from binary to binary.
    target_include_directories(sorven_qt_test_headers SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    set_target_properties(${with_qt} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM sorven_qt_test_headers)
  endif()
endfunction()
