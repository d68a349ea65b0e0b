# The layers of the build, bottom up: one line a step, the layers on one line
# peers that may not build on each other. A target belongs to the layer that
# names it (an entry "@target"), or else to the layer of the deepest folder
# listed here that holds it; an entry lists folders and targets separated by
# commas. Its dependencies stay within its own layer or point to layers on
# lower lines. Targets of other folders (tools, tests, benchmarks, fuzzers)
# stand above every layer and may use any; every target of kit/, plugins/ and
# app/ has a layer.
# The live band follows what the code builds on: live pictures are composed
# (compositing) into the project's scenes (timeline).
# The application stands on the engine in four bands: its Qt-free models and
# presenters (model/*; the controls' rules below the screens' rules, which
# only share what sits below them), the UI kit and the canvas controls (ui/*),
# the screens (screen/*, one per area of app/) and the shell.
set(SORVEN_LAYERS
  "platform:kit/platform"
  "core:kit/core"
  "settings:kit/settings"
  "media:kit/media"
  "messages:kit/messages"
  "scenes:kit/scenes"
  "link/transport:kit/link/transport"
  "link/bonjour:kit/link/bonjour link/usbmux:kit/link/usbmux link/camera:kit/link/camera"
  "link/server:kit/link/server link/phone:kit/link/phone"
  "link:kit/link livescenes:kit/livescenes"
  "compositing:kit/compositing account:kit/account plugins:plugins"
  "timeline:kit/timeline"
  "live:kit/live"
  "wiring:kit/wiring"
  # The controls' rules; what every screen's rules share; each screen's rules.
  "model/uikit:app/model/uikit model/canvas:app/model/canvas"
  "model/shared:app/model/shared"
  "model/main:app/main/presenter model/account:app/account/presenter model/library:app/library/presenter model/composition:app/composition/model,app/composition/editors/model,@sorven_app_picture_input model/timeline:app/timelineui/model model/stream:app/streamui/model model/debug:app/debug/model model/shell:app/model/shell"
  # The UI kit (with the host of the widget libraries' shared precompiled
  # headers, which holds only Qt's); the canvas controls with the live
  # preview the main screen, the drawers and the editors all show.
  "ui/kit:app/uikit,@sorven_app_headers"
  "ui/canvas:app/canvas"
  # One screen an area; the image editor's picture renderer is the editors'.
  "screen/main:app/main screen/account:app/account screen/library:app/library screen/composition:app/composition screen/timeline:app/timelineui screen/stream:app/streamui screen/debug:app/debug"
  "shell:app/shell")

# The folders whose every target has a layer.
set(SORVEN_LAYERED_FOLDERS kit plugins app)

# What a layer may not reach at all, not even through the layers below it; a
# name ending in "/*" stands for every layer it begins, and a rule never
# parts a layer from itself.
set(SORVEN_LAYER_RULES
  "link/transport>settings:the transport reads no application setting"
  "link/phone>link/server:the phone side never builds on the server side"
  "model/*>ui/*:a presenter reaches no widget"
  "model/*>screen/*:a presenter reaches no widget"
  "model/*>shell:a presenter reaches no widget"
  "screen/*>screen/*:a screen builds on no other screen's view")

# The layers that link no Qt, neither directly nor through another target,
# and whose files include no Qt header, with why.
set(SORVEN_QT_FREE
  "platform core settings media messages scenes link/* link livescenes compositing account plugins timeline live wiring:the library and the plug-ins build without Qt: the plug-ins run inside other programs, and the library is shared with them"
  "model/*:a presenter reaches no widget")

# Dependencies the layers refuse that the tree still has, each with why; the
# check reports an entry whose dependency is gone.
set(SORVEN_LAYER_EXCEPTIONS)

# The layer of the target `target` in folder `dir` (relative to the source
# root) in `out`; empty for targets outside every layer.
function(sorven_layer_of target dir out)
  set(best "")
  set(best_length 0)
  foreach(row ${SORVEN_LAYERS})
    string(REGEX MATCHALL "[^ ]+" entries "${row}")
    foreach(entry ${entries})
      string(REGEX REPLACE ":.*" "" name "${entry}")
      string(REGEX REPLACE "^[^:]*:" "" places "${entry}")
      string(REPLACE "," ";" places "${places}")
      foreach(place ${places})
        if(place STREQUAL "@${target}")
          set(${out} "${name}" PARENT_SCOPE)
          return()
        endif()
        string(LENGTH "${place}" length)
        if((dir STREQUAL place OR dir MATCHES "^${place}/") AND length GREATER best_length)
          set(best ${name})
          set(best_length ${length})
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# `list` (rows "a>b:why") as a JSON array of [a, b, why].
function(_sorven_pairs_json list out)
  set(json "")
  foreach(item ${list})
    string(REGEX MATCH "^([^>]*)>([^:]*):(.*)$" _ "${item}")
    string(APPEND json "[\"${CMAKE_MATCH_1}\",\"${CMAKE_MATCH_2}\",\"${CMAKE_MATCH_3}\"],")
  endforeach()
  string(REGEX REPLACE ",$" "" json "${json}")
  set(${out} "[${json}]" PARENT_SCOPE)
endfunction()

# The table as JSON members ("layers": rows of names, "places": each
# layer's folders and "@target"s, "rules": [from, to, why], "qt_free":
# [layers, why], "exceptions": [target, dependency, why], "layered_folders").
function(sorven_layers_json out)
  set(rows "")
  set(places_json "")
  foreach(row ${SORVEN_LAYERS})
    string(REGEX MATCHALL "[^ ]+" entries "${row}")
    set(names "")
    foreach(entry ${entries})
      string(REGEX REPLACE ":.*" "" name "${entry}")
      string(APPEND names "\"${name}\",")
      string(REGEX REPLACE "^[^:]*:" "" places "${entry}")
      string(REPLACE "," "\",\"" places "${places}")
      string(APPEND places_json "\"${name}\": [\"${places}\"],")
    endforeach()
    string(REGEX REPLACE ",$" "" names "${names}")
    string(APPEND rows "[${names}],")
  endforeach()
  string(REGEX REPLACE ",$" "" rows "${rows}")
  _sorven_pairs_json("${SORVEN_LAYER_RULES}" rules)
  _sorven_pairs_json("${SORVEN_LAYER_EXCEPTIONS}" exceptions)
  set(qt_free "")
  foreach(row ${SORVEN_QT_FREE})
    string(REGEX MATCH "^([^:]*):(.*)$" _ "${row}")
    set(why "${CMAKE_MATCH_2}")
    string(REGEX MATCHALL "[^ ]+" names "${CMAKE_MATCH_1}")
    list(JOIN names "\",\"" names)
    string(APPEND qt_free "[[\"${names}\"],\"${why}\"],")
  endforeach()
  string(REGEX REPLACE ",$" "" qt_free "${qt_free}")
  list(JOIN SORVEN_LAYERED_FOLDERS "\",\"" folders)
  string(REGEX REPLACE ",$" "" places_json "${places_json}")
  set(${out} "\"layers\": [${rows}],\n\"places\": {${places_json}},\n\"rules\": ${rules},\n\"qt_free\": [${qt_free}],\n\"exceptions\": ${exceptions},\n\"layered_folders\": [\"${folders}\"]" PARENT_SCOPE)
endfunction()
