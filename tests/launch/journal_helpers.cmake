# The program the journal tests run a launch in and kill.
add_executable(zul_launch_run ${CMAKE_CURRENT_LIST_DIR}/helpers/zul_launch_run.cpp)
set_target_properties(zul_launch_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)
target_link_libraries(zul_launch_run PRIVATE zul_launch zul_testsupport ${CMAKE_DL_LIBS})
zul_warnings(zul_launch_run)
if(TARGET launch_launchjournal_test)
  add_dependencies(launch_launchjournal_test zul_launch_run)
endif()
