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
# position-independent flags differ: with clang, file-mode tests and own executables read a
# second header made with them, corvid_test_pch_pie). With clang, a name the command line defines that the header does not is allowed,
# one the header defines must be defined alike: its target has only GoogleTest's definitions
# (Boost's headers need no target).
set(CORVID_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <boost/filesystem.hpp> <boost/property_tree/ptree.hpp> <boost/property_tree/json_parser.hpp>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread>
  <vector>)
set(CORVID_TEST_PCH_BOOST Boost::filesystem Boost::thread)
# The object library that builds the tests' precompiled header for `what`.
function(corvid_test_pch_target name what)
  set(src ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The precompiled header of the ${what} is built with this file.\n")
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE GTest::gtest)
  target_precompile_headers(${name} PRIVATE ${CORVID_TEST_PCH_HEADERS})
  corvid_test_options(${name})
  corvid_test_ccache(${name})
endfunction()

function(corvid_test_precompiled target)
  if(NOT CORVID_TEST_PCH)
    return()
  endif()
  if(NOT TARGET corvid_test_pch)
    corvid_test_pch_target(corvid_test_pch "test objects")
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without a time stamp in the header, ccache can hit the objects that read it.
      target_compile_options(corvid_test_pch PRIVATE -Xclang -fno-pch-timestamp)
    else()
      # g++ passes over a header made without a definition the command line has and the
      # header's code tests (BOOST_ALL_NO_LIB): both get Boost's.
      target_link_libraries(corvid_test_pch PRIVATE ${CORVID_TEST_PCH_BOOST})
    endif()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_link_libraries(${target} PRIVATE ${CORVID_TEST_PCH_BOOST})
  endif()
  target_precompile_headers(${target} REUSE_FROM corvid_test_pch)
  corvid_test_ccache(${target})
endfunction()

# The same header for test files compiled as executables of their own (the thread build's
# per-file tests, CORVID_OWN_EXECUTABLE_TESTS): made with an executable's -fPIE, which clang
# checks against the reader's. clang only: g++ would need the readers' definitions matched.
function(corvid_test_precompiled_executable target)
  if(NOT CORVID_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT TARGET corvid_test_pch_pie)
    corvid_test_pch_target(corvid_test_pch_pie "test executables")
    set_target_properties(corvid_test_pch_pie PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(corvid_test_pch_pie PRIVATE -fPIE -Xclang -fno-pch-timestamp)
  endif()
  target_precompile_headers(${target} REUSE_FROM corvid_test_pch_pie)
  corvid_test_ccache(${target})
endfunction()

# The test code's own compile options (CORVID_TEST_COMPILE_OPTIONS), on every target that
# compiles test code: test objects, test executables, the test support library and the
# precompiled header they share (clang refuses a header made at another optimisation level).
function(corvid_test_options target)
  if(CORVID_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE ${CORVID_TEST_COMPILE_OPTIONS})
  endif()
endfunction()

# A test executable of the AddressSanitizer build links at a fixed address (-no-pie): as a
# position-independent executable it carries some 900,000 relative relocations (the
# sanitizers' and the fuzz coverage's tables of addresses), which every test process, one per
# suite or window-test case, applied at its start (a fifth of its start-up time). The engine
# and loaders it loads stay position-independent.
function(corvid_test_executable_options target)
  if(CORVID_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# ccache caches a compile that reads a precompiled header only with this sloppiness: the
# header's own macros and time stamps are not part of the key (its contents are).
function(corvid_test_ccache target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# corvid_project_includes(<file>)
# Scans <file>'s quoted includes that resolve to files of the project (beside it, below the
# project or below tests/), and theirs, once per configure. Sets the global properties
# CORVID_INCLUDES_<file>, the project headers it reaches that reach no X11 header, each after
# the ones it includes, and CORVID_INCLUDES_X11_<file>, whether it reaches an X11 header.
function(corvid_project_includes file)
  get_property(seen GLOBAL PROPERTY "CORVID_INCLUDES_${file}" SET)
  if(seen)
    return()
  endif()
  # Seen before its includes are: an include cycle ends here.
  set_property(GLOBAL PROPERTY "CORVID_INCLUDES_${file}" "")
  set_property(GLOBAL PROPERTY "CORVID_INCLUDES_X11_${file}" OFF)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(dir ${file} DIRECTORY)
  set(clean "")
  set(x11 OFF)
  foreach(line ${lines})
    if(line MATCHES "<X11/")
      set(x11 ON)
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header "")
      foreach(base ${dir} ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
        if(EXISTS ${base}/${CMAKE_MATCH_1} AND NOT IS_DIRECTORY ${base}/${CMAKE_MATCH_1})
          get_filename_component(header ${base}/${CMAKE_MATCH_1} ABSOLUTE)
          break()
        endif()
      endforeach()
      if(header)
        corvid_project_includes(${header})
        get_property(reached GLOBAL PROPERTY "CORVID_INCLUDES_${header}")
        get_property(header_x11 GLOBAL PROPERTY "CORVID_INCLUDES_X11_${header}")
        list(APPEND clean ${reached})
        if(header_x11)
          set(x11 ON)
        else()
          list(APPEND clean ${header})
        endif()
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES clean)
  set_property(GLOBAL PROPERTY "CORVID_INCLUDES_${file}" "${clean}")
  set_property(GLOBAL PROPERTY "CORVID_INCLUDES_X11_${file}" ${x11})
endfunction()

# corvid_source_batches(<out-var> <name> <size> [X11] <sources>...)
# Writes one source file per <size> of the sources, each including them by their path below
# the project (found through the project's include path), so a clone elsewhere compiles the
# same text and the compiler cache still knows it. With X11, a batch first includes every
# project header its sources reach that reaches no X11 header: X11's macros (None, Status,
# Bool), defined by one source, would break such a header that a later source includes.
function(corvid_source_batches var name size)
  cmake_parse_arguments(B "X11" "" "" ${ARGN})
  set(out "")
  set(text "")
  set(prelude "")
  set(count 0)
  set(index 0)
  list(LENGTH B_UNPARSED_ARGUMENTS total)
  foreach(src ${B_UNPARSED_ARGUMENTS})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    if(B_X11)
      corvid_project_includes(${src})
      get_property(reached GLOBAL PROPERTY "CORVID_INCLUDES_${src}")
      list(APPEND prelude ${reached})
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL size OR total EQUAL 0)
      set(first "")
      if(prelude)
        list(REMOVE_DUPLICATES prelude)
        foreach(header ${prelude})
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
          string(APPEND first "#include \"${rel}\"\n")
        endforeach()
      endif()
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${first}${text}")
      list(APPEND out ${batch})
      set(text "")
      set(prelude "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# corvid_test_targets(<out-var> <names>...)
# The targets that compile the named test files (<prefix>_<stem>), each once, for per-file
# definitions, libraries and dependencies: the file's own executable, or its folder's object
# library, whose batches share one set of flags. Names not built here are left out.
function(corvid_test_targets var)
  set(out "")
  foreach(name ${ARGN})
    get_property(target GLOBAL PROPERTY CORVID_TEST_TARGET_${name})
    if(target AND NOT target IN_LIST out)
      list(APPEND out ${target})
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# corvid_test(<prefix> DIR <folder> LIBS <targets>... [LABELS <labels>...] [ONLY <stems>...])
# Each *_test.cpp in the folder (not its subfolders; with ONLY, just those) is the test file
# <prefix>_<stem>: per-file definitions, libraries and dependencies go on the targets
# corvid_test_targets gives for that name. Every test file's suites become a ctest test
# (corvid_discover_tests). Executables named in CORVID_CROSS_THREAD_TESTS also get the label
# "threads".
# With CORVID_TEST_EXECUTABLES=folder (the default), the folder's files compile in batches
# (CORVID_TEST_BATCH; window tests alone) into one object library, <folder>_objects, and one GoogleTest executable
# per folder links it: a folder that links the products links them once, not once per file.
# Each file's suites still run in a process of their own (ctest starts the executable with a
# filter), so suites of different files share no process-wide state; files of one batch share a
# translation unit, so their file-scope names must differ. Names in
# CORVID_OWN_EXECUTABLE_TESTS keep an executable of their own (one that exports symbols to the
# engine it loads). With CORVID_TEST_EXECUTABLES=file, every file is its own executable (the
# ThreadSanitizer build, which builds only the cross-thread tests). Names in
# CORVID_SUITE_PROCESS_TESTS run each of their suites in a process of its own instead.
function(corvid_test prefix)
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS;ONLY" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Named after the folder below tests/ (tests/ui/toolkit: ui_toolkit_tests).
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${T_DIR})
  if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
    set(folder ${prefix})
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" folder "${folder}")
  set(objects ${folder}_objects)
  set(batched "")
  set(suite_process "")
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    if(T_ONLY AND NOT stem IN_LIST T_ONLY)
      continue()
    endif()
    set(name ${prefix}_${stem})
    set(own_suites "")
    if(name IN_LIST CORVID_SUITE_PROCESS_TESTS)
      string(REGEX REPLACE "_test$" "" own_suites ${stem})
    endif()
    if(CORVID_TEST_EXECUTABLES STREQUAL "folder" AND NOT name IN_LIST CORVID_OWN_EXECUTABLE_TESTS)
      list(APPEND batched ${src})
      list(APPEND suite_process ${own_suites})
      set_property(GLOBAL PROPERTY CORVID_TEST_TARGET_${name} ${objects})
    else()
      add_executable(${name} ${src})
      corvid_test_executable_options(${name})
      target_link_libraries(${name} PRIVATE ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      corvid_test_options(${name})
      corvid_test_precompiled_executable(${name})
      corvid_discover_tests(${name} LABELS ${T_LABELS} SUITE_PROCESS_FILES ${own_suites})
      set_property(GLOBAL PROPERTY CORVID_TEST_TARGET_${name} ${name})
    endif()
  endforeach()
  if(batched)
    # Window tests include X11's headers, whose macros break engine headers that a later file
    # of the batch includes: their batches include those headers first.
    set(x11 "")
    if("x11" IN_LIST T_LABELS)
      set(x11 X11)
    endif()
    corvid_source_batches(batches ${folder} ${CORVID_TEST_BATCH} ${x11} ${batched})
    add_library(${objects} OBJECT ${batches})
    target_link_libraries(${objects} PRIVATE ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock)
    corvid_test_options(${objects})
    corvid_test_precompiled(${objects})
    set(exe ${folder}_tests)
    add_executable(${exe})
    corvid_test_executable_options(${exe})
    target_link_libraries(${exe} PRIVATE ${objects} ${T_LIBS} corvid_testsupport GTest::gtest GTest::gmock
      GTest::gtest_main)
    corvid_discover_tests(${exe} LABELS ${T_LABELS} SUITE_PROCESS_FILES ${suite_process})
  endif()
endfunction()

set(CORVID_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CorvidTestSuites.cmake)

# Every test's environment. Each test also gets a support folder of its own under
# CORVID_TEST_SUPPORT_ROOT, never the user's real one: tests store settings there (an editor's
# size, presets, banks) and tests of other processes run at the same time.
set(CORVID_TEST_ENVIRONMENT "LC_ALL=C.UTF-8")
set(CORVID_TEST_SUPPORT_ROOT "${CMAKE_BINARY_DIR}/test-support")

# corvid_test_support_folder(<test name>): gives a hand-registered test its environment and
# its own support folder.
function(corvid_test_support_folder test)
  string(MAKE_C_IDENTIFIER "${test}" folder)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${CORVID_TEST_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "CORVID_SUPPORT_DIR=set:${CORVID_TEST_SUPPORT_ROOT}/${folder}")
endfunction()

# corvid_test_cost(<test name>): gives a hand-registered test its COST from CORVID_TEST_COSTS.
function(corvid_test_cost test)
  foreach(entry IN LISTS CORVID_TEST_COSTS)
    if(entry MATCHES "^([^=]+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL test)
      set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

# corvid_discover_tests(<executable> LABELS <labels>... [SUITE_PROCESS_FILES <files>...])
# Registers each test file's GoogleTest suites as one ctest test (the executable with
# --gtest_filter=<suite>.*:<suite>.*..., listed after each build by CorvidTestSuites.cmake) with
# the labels, CORVID_TEST_ENVIRONMENT and, for window tests, the X server lock. One process per
# file, not per suite or case: starting a sanitized test process (runtime set-up, the static
# product registry, the leak check at exit) cost more than most suites. A file's suites share
# the process, as its cases share the fixture's SetUpTestSuite; suites of different files never
# do. A failing or hanging case is named in the output ("[  FAILED  ]", or the last
# "[ RUN      ]"). Window tests (label x11) are still registered one case per process. The
# files named in SUITE_PROCESS_FILES (a file's name less "_test.cpp") register a test per suite,
# <executable>/<file>/<suite>: a file of long suites that share nothing but their code, whose
# one process would otherwise hold the run's wall time alone.
# The properties are set from an include file of our own that ctest reads after the test list
# (list-valued properties such as ENVIRONMENT would be flattened in the generated file).
# Tests named in CORVID_TEST_COSTS get their COST, so that ctest starts them first.
# An executable named in CORVID_ONE_PROCESS_EXECUTABLES is one test instead,
# <executable>/AllInOneProcess: every case in one process, as a host loads many products.
function(corvid_discover_tests name)
  cmake_parse_arguments(D "" "" "LABELS;SUITE_PROCESS_FILES" ${ARGN})
  if(name IN_LIST CORVID_CROSS_THREAD_TESTS)
    list(APPEND D_LABELS threads)
  endif()
  if(name IN_LIST CORVID_ONE_PROCESS_EXECUTABLES)
    add_test(NAME ${name}/AllInOneProcess COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}/AllInOneProcess PROPERTIES LABELS "${D_LABELS}" TIMEOUT 600)
    corvid_test_support_folder(${name}/AllInOneProcess)
    return()
  endif()
  # Window tests keep a process per case: a case's windows must not see the X events that a
  # previous case's windows left behind (focus moving as they close).
  set(per_case OFF)
  if("x11" IN_LIST D_LABELS)
    set(per_case ON)
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  # A list would split the command's argument; the script splits it at the commas again.
  set(suite_process "")
  if(D_SUITE_PROCESS_FILES)
    string(REPLACE ";" "," suite_process "${D_SUITE_PROCESS_FILES}")
    set(suite_process -D "SUITE_PROCESS_FILES=${suite_process}")
  endif()
  # The listing runs after each link: a changed listing script relinks, so it runs again.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CORVID_TEST_SUITES_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>"
      -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "CTEST_FILE=${tests_file}" -D "TEST_LIST=${name}_TESTS"
      -D TIMEOUT=60 -D "PER_CASE=${per_case}" ${suite_process} -D "SUPPORT_ROOT=${CORVID_TEST_SUPPORT_ROOT}"
      -P ${CORVID_TEST_SUITES_SCRIPT}
    BYPRODUCTS "${tests_file}" VERBATIM)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${list_file}" "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${list_file}")
  # A hanging test fails within ten minutes instead of holding the run to CI's limit.
  set(props "LABELS [==[${D_LABELS}]==] ENVIRONMENT [==[${CORVID_TEST_ENVIRONMENT}]==] TIMEOUT 600")
  if("x11" IN_LIST D_LABELS)
    # One X server: pointer, focus and clipboard are shared, so window tests take turns.
    string(APPEND props " RESOURCE_LOCK x11-display")
  endif()
  # The long tests of CORVID_TEST_COSTS that this executable registers (their names are known
  # only once it is listed).
  set(costs "")
  foreach(entry IN LISTS CORVID_TEST_COSTS)
    string(FIND "${entry}" "${name}/" at)
    if(at EQUAL 0 AND entry MATCHES "^([^=]+)=([0-9]+)$")
      # ctest reads this file with no policies set: no IN_LIST.
      string(APPEND costs "  list(FIND ${name}_TESTS [==[${CMAKE_MATCH_1}]==] at)\n  if(NOT at EQUAL -1)\n"
        "    set_tests_properties([==[${CMAKE_MATCH_1}]==] PROPERTIES COST ${CMAKE_MATCH_2})\n  endif()\n")
    endif()
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${file}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\n${costs}endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
