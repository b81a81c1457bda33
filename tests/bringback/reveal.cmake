# The Bring back model in virtual time, with fakes at its seams.
foreach(name reveal_model reveal_send)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    zib_test(test_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/reveal_support.h
             ${CMAKE_CURRENT_LIST_DIR}/quiet_fixture.h LIBS zib_bringback)
  endif()
endforeach()
