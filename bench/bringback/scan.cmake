# The quiet-conversation scan on the large generated chat.db, against the same SQL run bare.
add_executable(bench_quiet_scan ${CMAKE_CURRENT_LIST_DIR}/bench_quiet_scan.cpp)
target_include_directories(bench_quiet_scan PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(bench_quiet_scan PRIVATE zib_bench_chatdb zib_bringback benchmark::benchmark zib_warnings)
