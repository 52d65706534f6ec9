# Each engine folder is one static library; the engine bundle links them all.
# Sources are collected by glob so that adding a file needs no CMake edit.

set_property(GLOBAL PROPERTY CORVID_ENGINE_MODULES "")

# corvid_engine_module(<name> DIR <folder> [DEPS <targets>...] [LIBS <libraries>...]
#                      [EXCLUDE <subfolders>...])
# EXCLUDE names subfolders that form modules of their own.
function(corvid_engine_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp ${M_DIR}/*.c)
  foreach(sub ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${M_DIR}/${sub}/")
  endforeach()
  set(target corvid_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    corvid_fuzz_instrument(${target})
    corvid_unity(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVID_ENGINE_MODULES ${target})
endfunction()

# Every test file parses GoogleTest, Boost and much of the standard library anew: with
# CORVID_TEST_PCH (the default) the test object libraries share one precompiled header of
# those (corvid_test_pch). Only outside headers go in it, so an engine change does not rebuild
# it, and its compile flags are the ones every test object library has (an executable's
# position-independent flags differ, so file-mode tests and own executables parse the headers
# as before). A name the command line defines that the header does not is allowed, one the
# header defines must be defined alike: its target has only GoogleTest's definitions (Boost's
# headers need no target).
set(CORVID_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <boost/filesystem.hpp> <boost/property_tree/ptree.hpp> <boost/property_tree/json_parser.hpp>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread>
  <vector>)
function(corvid_test_precompiled target)
  if(NOT CORVID_TEST_PCH)
    return()
  endif()
  if(NOT TARGET corvid_test_pch)
    set(src ${CMAKE_BINARY_DIR}/corvid_test_pch.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// The precompiled header of the test objects is built with this file.\n")
    add_library(corvid_test_pch OBJECT ${src})
    target_link_libraries(corvid_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(corvid_test_pch PRIVATE ${CORVID_TEST_PCH_HEADERS})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without a time stamp in the header, ccache can hit the objects that read it.
      target_compile_options(corvid_test_pch PRIVATE -Xclang -fno-pch-timestamp)
    endif()
    corvid_test_ccache(corvid_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM corvid_test_pch)
  corvid_test_ccache(${target})
endfunction()

# ccache caches a compile that reads a precompiled header only with this sloppiness: the
# header's own macros and time stamps are not part of the key (its contents are).
function(corvid_test_ccache target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# corvid_test(<prefix> DIR <folder> LIBS <targets>... [LABELS <labels>...] [ONLY <stems>...])
# Each *_test.cpp in the folder (not its subfolders; with ONLY, just those) is the target
# <prefix>_<stem>: per-file definitions, libraries and dependencies go on that name. Every case
# becomes a ctest test. Executables named in CORVID_CROSS_THREAD_TESTS also get the label
# "threads".
# With CORVID_TEST_EXECUTABLES=folder (the default), <prefix>_<stem> is an object library and
# one GoogleTest executable per folder links them all: a folder that links the products links
# them once, not once per file. Each case still runs in a process of its own (ctest starts the
# executable with a filter), so process-wide state is no more shared than before. Names in
# CORVID_OWN_EXECUTABLE_TESTS keep an executable of their own (one that exports symbols to the
# engine it loads). With CORVID_TEST_EXECUTABLES=file, every file is its own executable (the
# ThreadSanitizer build, which builds only the cross-thread tests).
function(corvid_test prefix)
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS;ONLY" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(parts "")
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    if(T_ONLY AND NOT stem IN_LIST T_ONLY)
      continue()
    endif()
    set(name ${prefix}_${stem})
    if(CORVID_TEST_EXECUTABLES STREQUAL "folder" AND NOT name IN_LIST CORVID_OWN_EXECUTABLE_TESTS)
      add_library(${name} OBJECT ${src})
      target_link_libraries(${name} PRIVATE ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock)
      corvid_test_precompiled(${name})
      list(APPEND parts ${name})
    else()
      add_executable(${name} ${src})
      target_link_libraries(${name} PRIVATE ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      corvid_discover_tests(${name} LABELS ${T_LABELS})
    endif()
  endforeach()
  if(parts)
    # Named after the folder below tests/ (tests/ui/toolkit: ui_toolkit_tests).
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${T_DIR})
    if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
      set(folder ${prefix})
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" folder "${folder}")
    set(exe ${folder}_tests)
    add_executable(${exe})
    target_link_libraries(${exe} PRIVATE ${parts} ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock
      GTest::gtest_main)
    corvid_discover_tests(${exe} LABELS ${T_LABELS})
  endif()
endfunction()

# Every test's environment: never the user's real support folder.
set(CORVID_TEST_ENVIRONMENT "LC_ALL=C.UTF-8" "CORVID_SUPPORT_DIR=${CMAKE_BINARY_DIR}/test-support")

# corvid_discover_tests(<executable> LABELS <labels>...)
# Registers each GoogleTest case as a ctest test with the labels, CORVID_TEST_ENVIRONMENT and,
# for window tests, the X server lock. gtest_discover_tests flattens list-valued properties
# (ENVIRONMENT) on their way to the generated test file, so the properties are set from an
# include file of our own that ctest reads after the discovered test list.
function(corvid_discover_tests name)
  cmake_parse_arguments(D "" "" "LABELS" ${ARGN})
  if(name IN_LIST CORVID_CROSS_THREAD_TESTS)
    list(APPEND D_LABELS threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(props "LABELS [==[${D_LABELS}]==] ENVIRONMENT [==[${CORVID_TEST_ENVIRONMENT}]==]")
  if("x11" IN_LIST D_LABELS)
    # One X server: pointer, focus and clipboard are shared, so window tests take turns.
    string(APPEND props " RESOURCE_LOCK x11-display")
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${file}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
