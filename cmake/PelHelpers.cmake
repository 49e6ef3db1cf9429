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

# pel_test(LIBS <targets>... [ENV <VAR=value>...])
# The *Test.cpp files of the current folder make one GoogleTest program named after the folder
# (tests/Mdo/Views: MdoViewsTests), so that the libraries are linked once per folder, not once per
# file; ctest still lists and runs every case alone by its name. The folder's other *.cpp files are
# shared helpers, an object library that other test folders may link too. The program's name is
# returned in PEL_TEST_TARGET.
# The tests' own code needs no full optimisation and the sanitizer build none at all (it compiles
# twice as fast); the libraries they test keep theirs.
function(pel_test)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM helpers ${tests} "")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "" prefix "${folder}")
  set(optimise $<$<CONFIG:RelWithDebInfo,Release>:-O1> $<$<CONFIG:Debug>:-O0>)
  set(support "")
  if(helpers)
    set(support ${prefix}TestHelpers)
    add_library(${support} OBJECT ${helpers})
    target_include_directories(${support} PUBLIC ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${support} PUBLIC ${ARG_LIBS} PelTestCommon GTest::gmock GTest::gtest)
    target_compile_options(${support} PRIVATE ${optimise})
    pel_warnings(${support})
  endif()
  set(name ${prefix}Tests)
  set(env "PEL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data" "PEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin" ${ARG_ENV})
  add_executable(${name} ${tests})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${support} ${ARG_LIBS} PelTestCommon GTest::gmock GTest::gtest
                        Threads::Threads)
  target_compile_options(${name} PRIVATE ${optimise})
  pel_warnings(${name})
  # In a batch a test file is an included file, where GCC flags each test whose fixture lives in the
  # file's anonymous namespace; within one program that is as meant.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  set(PEL_TEST_TARGET ${name} PARENT_SCOPE)
endfunction()

# pel_bench(<name> LIBS <targets>...): a Google Benchmark program of the current folder's *.cpp files.
function(pel_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  pel_warnings(${name})
endfunction()
