# The program the killed-save test kills while it saves a project's parameter set.
add_executable(paraset_saver ${CMAKE_CURRENT_LIST_DIR}/killsave/paraset_saver.cpp)
target_link_libraries(paraset_saver PRIVATE servotool_core)
set_target_properties(paraset_saver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(tst_killedsave paraset_saver)
