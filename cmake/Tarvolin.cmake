# Shared helpers: one static library per folder, sources found by glob so a
# new file needs no edit here.

function(tv_target target)
  target_compile_options(${target} PRIVATE ${TV_WARNINGS})
endfunction()

# tv_library(NAME DIR [DEPS ...]): every .cpp under DIR (recursively) except
# the folder's own main files becomes one static library.
function(tv_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tv_target(${name})
endfunction()

# tv_test(NAME DIR DEPS...): one GoogleTest executable per test folder.
function(tv_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tv_testsupport GTest::gmock GTest::gtest)
  tv_target(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
