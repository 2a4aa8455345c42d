# The updater's sample configuration "updaterConfig.xml" goes into its program folder, where
# scripts/start.sh runs it. A configuration already there is the user's own and is kept.
set(UPDATER_CONFIG_SOURCE ${CMAKE_SOURCE_DIR}/updater/config/updaterConfig.xml)
set(UPDATER_CONFIG_FILE ${UPDATER_BUNDLE}/updaterConfig.xml)
if(NOT EXISTS ${UPDATER_CONFIG_FILE})
  configure_file(${UPDATER_CONFIG_SOURCE} ${UPDATER_CONFIG_FILE} COPYONLY)
endif()
