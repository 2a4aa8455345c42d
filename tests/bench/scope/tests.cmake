# Benchmark of the capture upload and the continuous stream (a program, not a test):
# build/bin/bench_scope [seconds of continuous sampling, default 60].
add_executable(bench_scope ${CMAKE_CURRENT_LIST_DIR}/bench_scope.cpp ${CMAKE_CURRENT_LIST_DIR}/scopedrawing.cpp)
target_include_directories(bench_scope PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../serial)
target_link_libraries(bench_scope PRIVATE servotool_core drivesim_lib testsupport)
set_target_properties(bench_scope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
