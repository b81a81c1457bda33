# The relay: its protocol, its loop in virtual time against the scripted relay
# service, the power assertion it holds, and whole runs through the Messages stand-in.
zib_test(test_relay_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_api.cpp LIBS zib_messages)
zib_test(test_relay_power SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_power.cpp LIBS zib_platform)
zib_test(test_relay_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_loop.cpp LIBS zib_messages TIMEOUT 240)
zib_test(test_relay_end_to_end SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_end_to_end.cpp
         ${CMAKE_CURRENT_LIST_DIR}/sending_support.h LIBS zib_messages)
add_dependencies(test_relay_end_to_end zib-messages-standin)
