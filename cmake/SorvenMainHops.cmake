# The application's files that may run code later on the GUI thread through
# one of Qt's own deferred calls or a timer of no delay, each as
# "file|call|why" (scripts/check-main-hops reads the calls from their
# objects; a timer with a delay and a direct invokeMethod are no hops).
# Everything else reaches the main loop through runOnMain
# (app/model/shared/RunOnMain.h).
set(SORVEN_MAIN_HOP_EXCEPTIONS
  "app/shell/QtMainLoopPump.cpp|QMetaObject::invokeMethod|Qt's event loop pumping the main loop"
  "app/streamui/TextViewAppender.cpp|QMetaObject::invokeMethod|log lines reach the stream log from any thread, also while the main loop stops; they queue on the application object"
  "app/library/view/ThumbnailLoader.cpp|QMetaObject::invokeMethod|decoded thumbnails come back from the loader's own Qt thread pool to the loader, which Qt drops them with"
  "app/canvas/preview/SampleBufferDisplayView.cpp|QMetaObject::invokeMethod|the preview, fed from any thread without a main loop of its own, wakes its widget through Qt"
  "app/main/view/MainViewKeyboard.cpp|QMetaObject::invokeMethod|a key calls the focused widget's slot by name, at once on the GUI thread"
  "app/account/ShortcutRecorder.cpp|QTimer::singleShot|on the GUI thread, after the field's own change is over, in Qt's order of events"
  "app/account/UserMenuViewController.cpp|QTimer::singleShot|on the GUI thread, the menu closes after the click that asked, not under its button"
  "app/composition/editors/OverlayTextView.cpp|QTimer::singleShot|on the GUI thread, once Qt has laid the field out"
  "app/library/view/LibraryGridView.cpp|QTimer::singleShot|on the GUI thread, once Qt has laid the rows out or closed the dialog that asked"
  "app/shell/QuitRequests.cpp|QTimer::singleShot|on the GUI thread, quit is asked again outside the question's button"
  "app/shell/ShellApplication.cpp|QTimer::singleShot|on the GUI thread, after the window's first paint has been flushed")

# Each of those files is compiled on its own, outside its target's unity
# batches, so that what its object calls is its own. Called once every
# target of the application is defined.
function(sorven_keep_main_hop_exceptions_apart)
  _sorven_collect_targets(${PROJECT_SOURCE_DIR}/app targets)
  foreach(entry ${SORVEN_MAIN_HOP_EXCEPTIONS})
    string(REGEX REPLACE "\\|.*" "" file "${entry}")
    set(path ${PROJECT_SOURCE_DIR}/${file})
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(dir ${t} SOURCE_DIR)
      get_target_property(sources ${t} SOURCES)
      foreach(src ${sources})
        if(NOT IS_ABSOLUTE ${src})
          set(src ${dir}/${src})
        endif()
        if(src STREQUAL path)
          set_source_files_properties(${path} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
