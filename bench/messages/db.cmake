# A large chat.db for the database benchmark (written outside the tree) and the benchmark itself.
add_library(zib_bench_chatdb STATIC ${CMAKE_CURRENT_LIST_DIR}/ChatDbGenerator.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatDbGenerator.h)
target_link_libraries(zib_bench_chatdb PUBLIC zib_testsupport PRIVATE zib_warnings)

add_executable(zib_generate_chatdb ${CMAKE_CURRENT_LIST_DIR}/generate_chatdb.cpp)
target_link_libraries(zib_generate_chatdb PRIVATE zib_bench_chatdb zib_warnings)

add_executable(bench_messages_db ${CMAKE_CURRENT_LIST_DIR}/bench_messages_db.cpp)
target_link_libraries(bench_messages_db PRIVATE zib_bench_chatdb zib_messages benchmark::benchmark zib_warnings)
