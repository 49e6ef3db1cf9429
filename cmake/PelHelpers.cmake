# Shared build rules: every folder is one library of its *.cpp files; every test folder one GoogleTest program.

function(pel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# pel_library(<name> [SHARED] [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
function(pel_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pel_warnings(${name})
endfunction()

# pel_test(<name> LIBS <targets>... [ENV <VAR=value>...])
# Builds the *.cpp files of the current folder into one test program and registers its tests with ctest.
function(pel_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PelTestCommon GTest::gmock GTest::gtest Threads::Threads)
  pel_warnings(${name})
  set(env "PEL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data" "PEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin" ${ARG_ENV})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
