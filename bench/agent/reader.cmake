add_executable(bench_screen_reader ${CMAKE_CURRENT_LIST_DIR}/bench_screen_reader.cpp)
target_link_libraries(bench_screen_reader PRIVATE zib_agent zib_testsupport benchmark::benchmark zib_warnings)

# Reading a real window over AT-SPI against a bare libatspi walk (run on a private desktop).
add_executable(bench_ax_reader ${CMAKE_CURRENT_LIST_DIR}/bench_ax_reader.cpp)
target_link_libraries(bench_ax_reader PRIVATE zib_agent zib_testsupport PkgConfig::ATSPI benchmark::benchmark zib_warnings)
