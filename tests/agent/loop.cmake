# The agent loop and its page model against the loopback back end, with the
# desktop held in memory.
zib_test(test_screen_runner SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_screen_runner.cpp LIBS zib_agent)
zib_test(test_screen_io SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_screen_io.cpp LIBS zib_agent)
zib_test(test_agent_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_agent_model.cpp LIBS zib_agent)
