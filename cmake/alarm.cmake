# The alarm texts "ALARM/alarmTips/alarm.ini" are shipped in the program folder as they stand in
# servotool/ALARM/alarmTips/ (read by the main window by key and by the alarm history by line).
set(ALARM_TIPS_SOURCE ${CMAKE_SOURCE_DIR}/servotool/ALARM/alarmTips/alarm.ini)
set(ALARM_TIPS_FILE ${SERVOTOOL_BUNDLE}/ALARM/alarmTips/alarm.ini)

add_custom_command(
  OUTPUT ${ALARM_TIPS_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SERVOTOOL_BUNDLE}/ALARM/alarmTips
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ALARM_TIPS_SOURCE} ${ALARM_TIPS_FILE}
  DEPENDS ${ALARM_TIPS_SOURCE}
  COMMENT "Copying the alarm texts ALARM/alarmTips/alarm.ini"
  VERBATIM)
add_custom_target(servotool_alarm_tips ALL DEPENDS ${ALARM_TIPS_FILE})

# The program and every test that links the program's code find the file in the program folder.
add_dependencies(servotool_core servotool_alarm_tips)
