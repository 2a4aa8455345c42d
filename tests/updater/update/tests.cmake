# The end-to-end test runs the real updater program, and the same program with its question
# answered (tests/updater/helpers) where a run must be ended part-way through a download.
add_executable(updater_confirming ${CMAKE_CURRENT_LIST_DIR}/../helpers/updater_confirming.cpp)
target_link_libraries(updater_confirming PRIVATE updater_core testsupport)
set_target_properties(updater_confirming PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(TARGET tst_updater AND TARGET updater)
  add_dependencies(tst_updater updater updater_confirming)
endif()
# The disk test runs the same helper under a file-size limit.
if(TARGET tst_updateprocess)
  add_dependencies(tst_updateprocess updater_confirming)
endif()
