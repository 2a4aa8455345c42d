# Benchmark of the capture upload and the continuous stream (a program, not a test):
# build/bin/bench_scope [seconds of continuous sampling, default 60] [drawing | window PORT].
add_executable(bench_scope ${CMAKE_CURRENT_LIST_DIR}/bench_scope.cpp ${CMAKE_CURRENT_LIST_DIR}/scopedrawing.cpp
               ${CMAKE_CURRENT_LIST_DIR}/scopewindow.cpp)
target_include_directories(bench_scope PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../serial)
target_link_libraries(bench_scope PRIVATE servotool_core drivesim_lib testsupport)
target_compile_definitions(bench_scope PRIVATE SERVOTOOL_BUNDLE_DIR="${SERVOTOOL_BUNDLE}")
set_target_properties(bench_scope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
