# Benchmark of the serial worker's link and parameter batch (a program, not a test): build/bin/bench_link.
add_executable(bench_link ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_link.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMODBUS REQUIRED IMPORTED_TARGET libmodbus)
target_link_libraries(bench_link PRIVATE servotool_core drivesim_lib PkgConfig::LIBMODBUS)
target_compile_definitions(bench_link PRIVATE CATALOGUE_CSV="${CMAKE_SOURCE_DIR}/servotool/sql/catalogue/parameters.csv")
set_target_properties(bench_link PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Benchmark of the spectrum transform against FFTW called directly (a program, not a test): build/bin/bench_fft.
add_executable(bench_fft ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_fft.cpp)
target_link_libraries(bench_fft PRIVATE servotool_core PkgConfig::FFTW3)
target_include_directories(bench_fft PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
set_target_properties(bench_fft PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
