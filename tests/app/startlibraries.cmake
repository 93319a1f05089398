# cmake -DBINARY=<program> [-DREADELF=readelf] -P startlibraries.cmake
# Fails when the program needs, at start, a library it only loads when used: Qt Multimedia and
# its sound stack (webcams and the idle video), printing (libcups, Qt PrintSupport and the
# QtWidgets it brings). Each one linked costs every start.
if(NOT READELF)
  set(READELF readelf)
endif()
set(late "(Multimedia|pulse|PrintSupport|Widgets|libcups)")
execute_process(COMMAND ${READELF} -d ${BINARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "NEEDED.*libQt6Core")
  message(FATAL_ERROR "cannot read the dynamic section of ${BINARY} (${rc})")
endif()
string(REGEX MATCHALL "\\[lib[^]]*${late}[^]]*\\]" direct "${dynamic}")
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE loaded RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${BINARY} failed (${rc})")
endif()
string(REGEX MATCHALL "lib[^ \t\n]*${late}[^ \t\n]*" indirect "${loaded}")
if(direct OR indirect)
  message(FATAL_ERROR "${BINARY} loads at start: ${direct} ${indirect}")
endif()
message(STATUS "${BINARY}: no multimedia or printing libraries at start")
