# Small programs the process tests start: console output patterns, a memory
# layout to read, and a launcher that starts another program and exits.
set(ZUL_TEST_HELPER_DIR ${CMAKE_BINARY_DIR}/tests/helpers)
foreach(helper zul_print_helper zul_memory_helper zul_launch_helper)
  add_executable(${helper} ${CMAKE_CURRENT_LIST_DIR}/helpers/${helper}.cpp)
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUL_TEST_HELPER_DIR})
  zul_warnings(${helper})
endforeach()
foreach(test foundation_KEZProcess_test foundation_MemUtils_test foundation_KEZProcessWatcher_test)
  if(TARGET ${test})
    add_dependencies(${test} zul_print_helper zul_memory_helper zul_launch_helper)
  endif()
endforeach()
