# Build helpers shared by every folder.
#
# mq_add_library(<target> [DEPS ...])
#   A static library from every .cpp/.h in the calling folder (not its subfolders).
#   Includes are written from the tree roots: "db/databasemanager.h", "platform/edsdk/edsdk.h".
# mq_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [LABELS ...])
#   One QTest executable registered in CTest, headless. TIMEOUT only stops a hang: at least ten
#   times the test's time on a quiet machine (beside twelve busy loops a core a run took up to ten
#   times as long), never under the default of five minutes; Qt's watchdog of one test function
#   gets the same limit, so that a function a loaded machine makes slow is not cut before the
#   test is.
# mq_set_test_timeout(<name> <s>)
#   Another limit for a test already registered (one of a folder's, say), as TIMEOUT above.
# mq_add_folder_tests([LIBS ...] [ENV ...])
#   One test per tst_*.cpp in the calling folder.
# mq_add_subdirectories()
#   add_subdirectory() for every direct subfolder that has a CMakeLists.txt.

set(MQ_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(mq_add_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// this folder has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${MQ_ROOT}/src ${MQ_ROOT})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

function(mq_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${A_LIBS})
  target_include_directories(${name} PRIVATE ${MQ_ROOT}/src ${MQ_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE MQ_SOURCE_DIR="${MQ_ROOT}" MQ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  math(EXPR function_ms "${A_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    LABELS "${A_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QSG_INFO=0;QTEST_FUNCTION_TIMEOUT=${function_ms};${A_ENV}")
endfunction()

function(mq_set_test_timeout name seconds)
  math(EXPR function_ms "${seconds} * 1000")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${function_ms}")
endfunction()

function(mq_add_folder_tests)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;ENV;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    mq_add_test(${n} SOURCES ${t} LIBS ${A_LIBS} ENV ${A_ENV} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
  endforeach()
endfunction()

macro(mq_add_subdirectories)
  file(GLOB _mq_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _mq_children)
  foreach(_mq_child ${_mq_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_mq_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_mq_child}/CMakeLists.txt)
      add_subdirectory(${_mq_child})
    endif()
  endforeach()
endmacro()

# mq_add_bench(<name> SOURCES ... [LIBS ...])
#   A benchmark executable in bin/. CTest runs it once with --smoke (small inputs, few rounds)
#   so CI proves it still works; run it by hand without --smoke for the real figures.
function(mq_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${MQ_ROOT}/src ${MQ_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME ${name}_smoke COMMAND ${name} --smoke)
  set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS bench
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MQ_BENCH_SMOKE=1")
endfunction()
