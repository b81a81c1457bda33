# The Bring back model in virtual time, with fakes at its seams.
foreach(name reveal_model reveal_send)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    zib_test(test_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/reveal_support.h
             ${CMAKE_CURRENT_LIST_DIR}/quiet_fixture.h LIBS zib_bringback)
  endif()
endforeach()
# End to end: drafts from the loopback back end, sending through the Messages stand-in.
zib_test(test_reveal_end_to_end SOURCES ${CMAKE_CURRENT_LIST_DIR}/end_to_end.cpp ${CMAKE_CURRENT_LIST_DIR}/reveal_support.h
         ${CMAKE_CURRENT_LIST_DIR}/quiet_fixture.h LIBS zib_bringback)
add_dependencies(test_reveal_end_to_end zib-messages-standin)
