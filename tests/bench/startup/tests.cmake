# Benchmark of the start-up and of opening a project (a program, not a test): build/bin/bench_startup.
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE servotool_core drivesim_lib testsupport Qt5::Test)
target_compile_definitions(bench_startup PRIVATE SERVOTOOL_BUNDLE_DIR="${SERVOTOOL_BUNDLE}")
set_target_properties(bench_startup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
