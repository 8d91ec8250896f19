# End-to-end tests: the local service and two running programs, each a
# scripted user (e2e_client) in a process of its own.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(e2e_client ${CMAKE_CURRENT_LIST_DIR}/e2e_client.cpp)
target_link_libraries(e2e_client PRIVATE zul_ui Qt6::Test)
set_target_properties(e2e_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
zul_warnings(e2e_client)

file(GLOB e2e_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src IN LISTS e2e_test_srcs)
  get_filename_component(stem ${src} NAME_WE)
  set(target e2e_${stem})
  add_executable(${target} ${src})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE zul_testsupport GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ZUL_LOCALSERVICE_PROGRAM="$<TARGET_FILE:zul_localservice>"
    ZUL_E2E_CLIENT="$<TARGET_FILE:e2e_client>")
  add_dependencies(${target} e2e_client zul_localservice zulclient)
  zul_warnings(${target})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 400 LABELS e2e)
endforeach()
