# corvid_defer_libraries(<shared library target> ARCHIVES <static targets>... FILES <library files>...)
# The target calls the libraries FILES name through generated stubs (engine/DeferredLibraries.cpp)
# and does not depend on them at load time: the stubs define every function of theirs that the
# archives call, so the linker (with --as-needed) has no reason to record them. The stubs are
# written again whenever an archive changes, from what the archives call.
function(corvid_defer_libraries target)
  cmake_parse_arguments(D "" "" "ARCHIVES;FILES" ${ARGN})
  list(REMOVE_DUPLICATES D_FILES)
  set(libraries "")
  foreach(file ${D_FILES})
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
    if(NOT rc EQUAL 0 OR NOT found)
      message(FATAL_ERROR "No soname in ${file}: it cannot be opened later")
    endif()
    list(APPEND libraries "${CMAKE_MATCH_1}=${file}")
  endforeach()
  set(archives "")
  foreach(a ${D_ARCHIVES})
    get_target_property(type ${a} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives "$<TARGET_FILE:${a}>")
    endif()
  endforeach()
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${target}DeferredStubs.cpp)
  add_custom_command(OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUTPUT=${stubs}
      "-DARCHIVES=${archives}" "-DLIBRARIES=${libraries}"
      -P ${PROJECT_SOURCE_DIR}/cmake/DeferredStubs.cmake
    DEPENDS ${D_ARCHIVES} ${PROJECT_SOURCE_DIR}/cmake/DeferredStubs.cmake
    COMMENT "Stubs for the libraries ${target} opens when first used"
    VERBATIM)
  target_sources(${target} PRIVATE ${stubs} ${PROJECT_SOURCE_DIR}/engine/DeferredLibraries.cpp)
endfunction()
