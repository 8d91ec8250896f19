# The program with a user who plays a game from My Games, killed and started
# again by the launch kill test.
add_executable(zul_launchkill_client ${CMAKE_CURRENT_LIST_DIR}/helpers/launchkill_client.cpp)
target_link_libraries(zul_launchkill_client PRIVATE zul_ui ${CMAKE_DL_LIBS})
set_target_properties(zul_launchkill_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)
zul_warnings(zul_launchkill_client)
if(TARGET ui_program_launchkill_test)
  add_dependencies(ui_program_launchkill_test zul_launchkill_client zul_data)
endif()
