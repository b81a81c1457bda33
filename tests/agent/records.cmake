zib_test(test_agent_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_agent_records.cpp LIBS zib_agent)
zib_test(test_screen_policy SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_screen_policy.cpp LIBS zib_agent)
zib_test(test_screen_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_screen_reader.cpp LIBS zib_agent)
zib_test(test_ax SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ax.cpp LIBS zib_agent)
