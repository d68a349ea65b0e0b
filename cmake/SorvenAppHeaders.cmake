# The headers nearly every widget file of the application parses, precompiled
# once and shared by the application's libraries that take Qt Widgets. With
# clang a file of eight widget sources compiled in 5.8 s with the shared
# header against 7.6-9.3 s without; g++ 12 compiled slower with precompiled
# headers, so they are clang's only.
#
# A precompiled header can only be used by files compiled with its language
# options and macros. The host is a static library, as the users are
# (position-independent code), and takes only Qt Widgets' usage
# requirements: a user may define more macros than the header was built
# with, never fewer. Asio stays out of it, since its macros come only with
# the engine's libraries that use it.
set(SORVEN_APP_HEADERS
  <QtWidgets/QtWidgets> <nlohmann/json.hpp>
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <unordered_map> <utility> <variant>
  <vector>)

option(SORVEN_SHARED_APP_HEADERS "Precompile the headers the application's widget libraries share (clang)" ON)

# Called at the end of app/, once its libraries are defined (so that the
# host belongs to the application's folder).
function(sorven_share_app_headers)
  if(NOT SORVEN_SHARED_APP_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  _sorven_collect_targets(${CMAKE_CURRENT_SOURCE_DIR} targets)
  set(users)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR own)
      continue()
    endif()
    sorven_takes_usage_of(${t} "^Qt6::Widgets$" widgets)
    if(widgets)
      list(APPEND users ${t})
    endif()
  endforeach()
  if(NOT users)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/sorven_app_headers.cpp "// Only here to carry the application's shared headers.\n")
  add_library(sorven_app_headers STATIC ${CMAKE_BINARY_DIR}/sorven_app_headers.cpp)
  target_link_libraries(sorven_app_headers PRIVATE Qt6::Widgets nlohmann_json::nlohmann_json)
  sorven_warnings(sorven_app_headers)
  target_precompile_headers(sorven_app_headers PRIVATE ${SORVEN_APP_HEADERS})
  set_target_properties(${users} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM sorven_app_headers)
endfunction()
