# Run after a test executable is built (cmake -P): lists its GoogleTest cases and writes
# CTEST_FILE, which registers one ctest test per test suite, <executable>/<suite> (the executable
# run with --gtest_filter=<suite>.*), and sets TEST_LIST to their names.
#   TEST_EXECUTABLE  the executable
#   WORKING_DIR      the tests' working folder
#   CTEST_FILE       the file to write
#   TEST_LIST        the variable the written file sets
#   TIMEOUT          seconds the listing may take
#   PER_CASE         ON: one test per case instead, <executable>/<suite>.<case>
foreach(var TEST_EXECUTABLE WORKING_DIR CTEST_FILE TEST_LIST TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CorvidTestSuites.cmake needs ${var}")
  endif()
endforeach()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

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

# Test names are <executable>/<suite>: two folders' executables may hold suites of one name.
get_filename_component(executable_name "${TEST_EXECUTABLE}" NAME)
set(script "")
set(names "")
foreach(suite IN LISTS suites)
  if(PER_CASE)
    set(filters "")
    foreach(case IN LISTS cases_${suite})
      list(APPEND filters "${suite}.${case}")
    endforeach()
  else()
    set(filters "${suite}.*")
  endif()
  foreach(filter IN LISTS filters)
    set(name "${executable_name}/${filter}")
    if(NOT PER_CASE)
      set(name "${executable_name}/${suite}")
    endif()
    list(APPEND names "${name}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==])\n")
    if(enabled_${suite} EQUAL 0 OR filter MATCHES "\\.DISABLED_")
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
endforeach()
string(APPEND script "set(${TEST_LIST} [==[${names}]==])\n")
file(WRITE "${CTEST_FILE}" "${script}")
