# Most Qt targets have no class for moc, yet with AUTOMOC each still gets a
# moc step and compiles an empty mocs_compilation.cpp, which with the shared
# precompiled Qt header takes two seconds of loading it; some ninety of them
# were a few minutes of a two-core build. A target none of whose files moc
# would read (its sources, and the headers beside them that share their base
# names, as AUTOMOC looks them up) has AUTOMOC turned off. A target that
# needs moc after all fails to link, so nothing is dropped unseen.
set(_SORVEN_MOC_NEEDS "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include[ \t]*[\"<][^\">]*\\.moc[\">]|#include[ \t]*[\"<]moc_")

function(_sorven_moc_reads_something target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    if(src MATCHES "\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    get_filename_component(folder ${src} DIRECTORY)
    get_filename_component(base ${src} NAME_WE)
    foreach(file ${src} ${folder}/${base}.h ${folder}/${base}.hpp ${folder}/${base}_p.h)
      if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
        file(STRINGS ${file} hits REGEX "${_SORVEN_MOC_NEEDS}" LIMIT_COUNT 1)
        if(hits)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Call once every target is defined (at the end of the top-level list).
function(sorven_drop_needless_automoc)
  _sorven_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    _sorven_moc_reads_something(${t} needed)
    if(NOT needed)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()
