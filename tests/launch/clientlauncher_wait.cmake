# The waits of a launch are driven through the client object too.
if(TARGET launch_clientlauncher_wait_test)
  target_link_libraries(launch_clientlauncher_wait_test PRIVATE zul_core)
endif()
