# The layers of the build, bottom up: one line a step, the layers on one line
# peers that may not build on each other. A target belongs to the layer of the
# deepest folder listed here that holds it; its dependencies stay within its
# own layer or point to layers on lower lines. Targets of other folders (tools,
# tests, benchmarks, fuzzers) stand above every layer and may use any.
# The live band follows what the code builds on: live pictures are composed
# (compositing) into the project's scenes (timeline).
set(SORVEN_LAYERS
  "platform:kit/platform"
  "core:kit/core"
  "settings:kit/core/settings"
  "media:kit/media"
  "messages:kit/messages"
  "scenes:kit/scenes"
  "link/transport:kit/link/transport"
  "link/bonjour:kit/link/bonjour link/usbmux:kit/link/usbmux link/camera:kit/link/camera"
  "link/server:kit/link/server link/phone:kit/link/phone"
  "link:kit/link scenes/live:kit/scenes/live"
  "compositing:kit/compositing account:kit/account plugins:plugins"
  "timeline:kit/timeline"
  "live:kit/live"
  "wiring:kit/wiring"
  "app:app")

# What a layer may not reach at all, not even through the layers below it.
set(SORVEN_LAYER_RULES
  "link/transport>settings:the transport reads no application setting"
  "link/phone>link/server:the phone side never builds on the server side")

# The layer of the folder `dir` (relative to the source root) in `out`;
# empty for folders outside every layer.
function(sorven_layer_of dir out)
  set(best "")
  set(best_length 0)
  foreach(row ${SORVEN_LAYERS})
    string(REGEX MATCHALL "[^ ]+" entries "${row}")
    foreach(entry ${entries})
      string(REGEX REPLACE ":.*" "" name "${entry}")
      string(REGEX REPLACE "^[^:]*:" "" folder "${entry}")
      string(LENGTH "${folder}" length)
      if((dir STREQUAL folder OR dir MATCHES "^${folder}/") AND length GREATER best_length)
        set(best ${name})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The table as JSON members ("layers": rows of names, "rules": [from, to, why]).
function(sorven_layers_json out)
  set(rows "")
  foreach(row ${SORVEN_LAYERS})
    string(REGEX MATCHALL "[^ ]+" entries "${row}")
    set(names "")
    foreach(entry ${entries})
      string(REGEX REPLACE ":.*" "" name "${entry}")
      string(APPEND names "\"${name}\",")
    endforeach()
    string(REGEX REPLACE ",$" "" names "${names}")
    string(APPEND rows "[${names}],")
  endforeach()
  string(REGEX REPLACE ",$" "" rows "${rows}")
  set(rules "")
  foreach(rule ${SORVEN_LAYER_RULES})
    string(REGEX MATCH "^([^>]*)>([^:]*):(.*)$" _ "${rule}")
    string(APPEND rules "[\"${CMAKE_MATCH_1}\",\"${CMAKE_MATCH_2}\",\"${CMAKE_MATCH_3}\"],")
  endforeach()
  string(REGEX REPLACE ",$" "" rules "${rules}")
  set(${out} "\"layers\": [${rows}],\n\"rules\": [${rules}]" PARENT_SCOPE)
endfunction()
