zib_test(test_messages_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_messages.cpp LIBS zib_messages)
zib_test(test_relay_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_relay.cpp LIBS zib_messages)
