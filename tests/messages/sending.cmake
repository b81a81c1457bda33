# Sending through Messages: the script runner, the permissions, the sender,
# and the Messages stand-in they run against.
foreach(name sending_script sending_permissions sending_sender)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    zib_test(test_${name} SOURCES ${name}.cpp sending_support.h LIBS zib_messages)
    add_dependencies(test_${name} zib-messages-standin)
  endif()
endforeach()
