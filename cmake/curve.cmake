# The oscilloscope keeps its channel set-up in curve/config/scope.ini and its trigger set-up in
# curve/config/trigger.ini beside the program; the folder has to exist, so the program folder gets
# it with default files. A file already there holds the user's last set-up and is left alone.
foreach(ini scope.ini trigger.ini)
  if(NOT EXISTS ${SERVOTOOL_BUNDLE}/curve/config/${ini})
    file(COPY ${CMAKE_SOURCE_DIR}/servotool/curve/config/${ini} DESTINATION ${SERVOTOOL_BUNDLE}/curve/config)
  endif()
endforeach()
# Default folder of the curve files the user exports.
file(MAKE_DIRECTORY ${SERVOTOOL_BUNDLE}/Data/CurveData)
