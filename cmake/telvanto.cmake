# Helpers shared by every folder's CMakeLists.txt.

# Warnings for our own targets only.
function(telvanto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# telvanto_library(<target> SOURCES ... [LIBS ...])
# A static library of one source folder; its headers are included as
# "<folder>/<file>.h" from the repository root.
function(telvanto_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  telvanto_warnings(${target})
endfunction()

# telvanto_test(<target> SOURCES ... [LIBS ...] [PROPERTIES ...])
# One GoogleTest binary per tests/ folder, registered with CTest.
function(telvanto_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  telvanto_warnings(${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A sanitizer build runs every test several times slower.
  if(TELVANTO_TEST_TIMEOUT_SCALE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${TELVANTO_TEST_TIMEOUT_SCALE}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
