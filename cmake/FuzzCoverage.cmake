# The fuzzer's coverage instrumentation (CORVID_BUILD_FUZZ): inline 8-bit counters, PC tables
# and comparison tracing on the engine's code, except what cmake/FuzzCoverageIgnore.txt lists.
#
# clang matches the list's src: patterns against the file it compiles, which in a unity build
# is the batch. So in a target with listed sources, those sources are batched apart from the
# rest (unity_plain<n>, which the list names) and the others batch as before (unity_<n>).
# The list reaches the compiler under a name holding its hash: clang reads it, but neither
# ccache nor Ninja would see an edit to it otherwise.

set(CORVID_FUZZ_IGNORELIST_SOURCE ${CMAKE_CURRENT_LIST_DIR}/FuzzCoverageIgnore.txt)
set(CORVID_FUZZ_IGNORED_SOURCES "")
if(CORVID_FUZZ_FLAGS)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVID_FUZZ_IGNORELIST_SOURCE})
  file(MD5 ${CORVID_FUZZ_IGNORELIST_SOURCE} list_hash)
  string(SUBSTRING ${list_hash} 0 12 list_hash)
  set(CORVID_FUZZ_IGNORELIST ${CMAKE_BINARY_DIR}/fuzz-coverage-ignore-${list_hash}.txt)
  file(GLOB stale ${CMAKE_BINARY_DIR}/fuzz-coverage-ignore-*.txt)
  list(REMOVE_ITEM stale ${CORVID_FUZZ_IGNORELIST})
  if(stale)
    file(REMOVE ${stale})
  endif()
  configure_file(${CORVID_FUZZ_IGNORELIST_SOURCE} ${CORVID_FUZZ_IGNORELIST} COPYONLY)
  list(APPEND CORVID_FUZZ_FLAGS -fsanitize-coverage-ignorelist=${CORVID_FUZZ_IGNORELIST})
  # The src: patterns as regular expressions over a source's full path.
  file(STRINGS ${CORVID_FUZZ_IGNORELIST_SOURCE} lines REGEX "^src:")
  foreach(line ${lines})
    string(REGEX REPLACE "^src:" "" glob "${line}")
    if(glob MATCHES "unity_plain")
      continue()
    endif()
    string(REGEX REPLACE "([][.+?^$(){}|\\\\])" "\\\\\\1" regex "${glob}")
    string(REPLACE "*" ".*" regex "${regex}")
    list(APPEND CORVID_FUZZ_IGNORED_SOURCES "^${regex}$")
  endforeach()
endif()

# Whether the list's src: patterns name this source (a full path).
function(corvid_fuzz_ignored src out)
  set(${out} OFF PARENT_SCOPE)
  foreach(regex ${CORVID_FUZZ_IGNORED_SOURCES})
    if(src MATCHES "${regex}")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Instruments the target's sources (call it in the folder that made the target).
function(corvid_fuzz_instrument target)
  if(NOT CORVID_FUZZ_FLAGS)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(kept "")
  set(ignored "")
  foreach(src ${srcs})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${src_dir})
    corvid_fuzz_ignored(${path} hit)
    if(hit)
      list(APPEND ignored ${path})
    else()
      list(APPEND kept ${path})
    endif()
  endforeach()
  if(NOT kept)
    return() # nothing here is instrumented
  endif()
  target_compile_options(${target} PRIVATE ${CORVID_FUZZ_FLAGS})
  if(NOT ignored)
    return()
  endif()
  # Instrumented objects first in the archive: an inline or template function that both kinds
  # compile is kept once by the linker, the first copy it loads, which must be the counted one.
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${ignored})
  if(NOT CORVID_UNITY_BUILD)
    return()
  endif()
  # Batches as corvid_unity's (CORVID_UNITY_BATCH), each holding instrumented or listed sources only.
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(kind kept ignored)
    if(kind STREQUAL "ignored")
      set(prefix plain)
    else()
      set(prefix "")
    endif()
    set(i 0)
    foreach(path ${${kind}})
      math(EXPR batch "${i} / ${CORVID_UNITY_BATCH}")
      set_source_files_properties(${path} PROPERTIES UNITY_GROUP ${prefix}${batch})
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
endfunction()
