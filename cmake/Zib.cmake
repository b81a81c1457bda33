# Shared build settings for our own targets.

add_library(zib_warnings INTERFACE)
target_compile_options(zib_warnings INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
target_compile_definitions(zib_warnings INTERFACE QT_NO_KEYWORDS)
if(ZIB_SANITIZE)
  target_compile_options(zib_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zib_warnings INTERFACE -fsanitize=address,undefined)
endif()

# zib_library(name DEPS ... [EXCLUDE regex] [CORE file ... CORE_DEPS ...]): a static
# library from every source in src/<name>/ but those whose file name matches EXCLUDE.
# The files named in CORE (without extension) form zib_<name>_core instead, which
# links Qt Core and CORE_DEPS only and which zib_<name> links: what the command-line
# tool uses, kept apart so the tool loads no library it does not need.
function(zib_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;CORE;CORE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/(${ARG_EXCLUDE})$")
  endif()
  if(ARG_CORE)
    list(JOIN ARG_CORE "|" names)
    set(core ${sources})
    list(FILTER core INCLUDE REGEX "/(${names})\\.(cpp|h)$")
    list(FILTER sources EXCLUDE REGEX "/(${names})\\.(cpp|h)$")
    add_library(zib_${name}_core STATIC ${core})
    target_include_directories(zib_${name}_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zib_${name}_core PUBLIC Qt6::Core ${ARG_CORE_DEPS} PRIVATE zib_warnings)
    target_compile_definitions(zib_${name}_core PRIVATE QT_NO_CAST_FROM_ASCII)
    list(APPEND ARG_DEPS zib_${name}_core)
  endif()
  if(NOT sources)
    return()  # an area with no code yet
  endif()
  add_library(zib_${name} STATIC ${sources})
  target_include_directories(zib_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zib_${name} PUBLIC ${ARG_DEPS} PRIVATE zib_warnings)
  target_compile_definitions(zib_${name} PRIVATE QT_NO_CAST_FROM_ASCII)
endfunction()

# zib_test(name SOURCES ... LIBS ... [TIMEOUT s]): one Qt Test program run by CTest.
# A limit is at least twice what the test takes on a machine kept busy by four
# busy loops a core, beside the rest of the suite; 120 s covers most.
function(zib_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zib_testsupport Qt6::Test zib_warnings)
  # Tables of cases read better with plain literals.
  target_compile_definitions(${name} PRIVATE QT_RESTRICTED_CAST_FROM_ASCII)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZIB_TOOLS_DIR=${PROJECT_BINARY_DIR}/tools")
endfunction()

# zib_web_engine_tests(name ...): tests whose programs load the web engine, from
# its module, which they need built. Its own allocator frees objects through a
# base of another size, which the address sanitizer reports as a new-delete type
# mismatch (a check a suppression file cannot take), so that check alone is off
# for these programs.
function(zib_web_engine_tests)
  foreach(test ${ARGN})
    add_dependencies(${test} zib_web)
  endforeach()
  if(ZIB_SANITIZE)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=new_delete_type_mismatch=0")
  endif()
endfunction()
