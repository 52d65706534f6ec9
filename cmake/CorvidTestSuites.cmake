# Run after a test executable is built (cmake -P): lists its GoogleTest cases and writes
# CTEST_FILE, which registers one ctest test per test file, <executable>/<file> (the executable
# run with --gtest_filter=<suite>.*:<suite>.*..., the file's suites; <file> is its name less
# "_test.cpp"), and sets TEST_LIST to their names.
#   TEST_EXECUTABLE  the executable
#   WORKING_DIR      the tests' working folder
#   CTEST_FILE       the file to write
#   TEST_LIST        the variable the written file sets
#   TIMEOUT          seconds the listing may take
#   PER_CASE         ON: one test per case instead, <executable>/<suite>.<case>
#   SUITE_PROCESS_FILES  files (names less "_test.cpp", separated by commas) whose suites get a
#                    test each instead, <executable>/<file>/<suite>
#   SUPPORT_ROOT     each test's support folder is a folder of this one, named after the test
cmake_policy(VERSION 3.25)
foreach(var TEST_EXECUTABLE WORKING_DIR CTEST_FILE TEST_LIST TIMEOUT SUPPORT_ROOT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CorvidTestSuites.cmake needs ${var}")
  endif()
endforeach()

string(REPLACE "," ";" suite_process_files "${SUITE_PROCESS_FILES}")

# The same run writes the listing as JSON too, which names each case's source file.
set(json_file "${CTEST_FILE}.listing.json")
file(REMOVE "${json_file}")
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${json_file}"
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${json_file}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()
file(READ "${json_file}" json)
file(REMOVE "${json_file}")

# The listing: "Suite." (or "Prefix/Suite/0.  # TypeParam = ...") then "  Case" lines. Only the
# names matter here; the comments may hold any character, so they go before splitting lines.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\. *$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
    set(enabled_${suite} 0)
  elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+) *$")
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
    endif()
  endif()
endforeach()

# The file each suite's cases are in: a file's suites share a process (its own static state
# and fixtures were written together), suites of different files never do. Starting a
# sanitized test process costs more than most suites' cases, and a file holds two suites on
# average.
set(groups "")
string(JSON suite_count LENGTH "${json}" testsuites)
if(suite_count GREATER 0)
  math(EXPR last "${suite_count} - 1")
  foreach(index RANGE ${last})
    string(JSON suite_name GET "${json}" testsuites ${index} name)
    string(JSON source ERROR_VARIABLE no_source GET "${json}" testsuites ${index} testsuite 0 file)
    if(no_source OR source STREQUAL "")
      set(group "${suite_name}")
    else()
      get_filename_component(group "${source}" NAME)
      string(REGEX REPLACE "(_test)?\\.[A-Za-z+]+$" "" group "${group}")
      if(group IN_LIST suite_process_files)
        set(group "${group}/${suite_name}")
      endif()
    endif()
    string(MAKE_C_IDENTIFIER "${group}" key)
    set(group_of_${suite_name} "${key}")
    if(NOT key IN_LIST groups)
      list(APPEND groups "${key}")
      set(group_name_${key} "${group}")
      set(group_suites_${key} "")
    endif()
  endforeach()
endif()

# Test names are <executable>/<file> (<executable>/<suite>.<case> for window tests): two
# folders' executables may hold files of one name.
get_filename_component(executable_name "${TEST_EXECUTABLE}" NAME)
set(script "")
set(names "")
macro(corvid_register name filter enabled)
  list(APPEND names "${name}")
  string(MAKE_C_IDENTIFIER "${name}" support_folder)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]\n"
    "  ENVIRONMENT_MODIFICATION [==[CORVID_SUPPORT_DIR=set:${SUPPORT_ROOT}/${support_folder}]==])\n")
  if(NOT ${enabled})
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
endmacro()
foreach(suite IN LISTS suites)
  if(PER_CASE)
    foreach(case IN LISTS cases_${suite})
      set(enabled ON)
      if(enabled_${suite} EQUAL 0 OR case MATCHES "^DISABLED_")
        set(enabled OFF)
      endif()
      corvid_register("${executable_name}/${suite}.${case}" "${suite}.${case}" enabled)
    endforeach()
  else()
    set(key "${group_of_${suite}}")
    if(key STREQUAL "")
      message(FATAL_ERROR "${TEST_EXECUTABLE}: the JSON listing has no suite ${suite}")
    endif()
    list(APPEND group_suites_${key} "${suite}")
  endif()
endforeach()
if(NOT PER_CASE)
  foreach(key IN LISTS groups)
    set(filters "")
    set(enabled OFF)
    foreach(suite IN LISTS group_suites_${key})
      list(APPEND filters "${suite}.*")
      if(enabled_${suite} GREATER 0)
        set(enabled ON)
      endif()
    endforeach()
    string(REPLACE ";" ":" filter "${filters}")
    corvid_register("${executable_name}/${group_name_${key}}" "${filter}" enabled)
  endforeach()
endif()
string(APPEND script "set(${TEST_LIST} [==[${names}]==])\n")
file(WRITE "${CTEST_FILE}" "${script}")
