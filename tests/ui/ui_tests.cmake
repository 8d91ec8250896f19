# GUI tests use QTest besides the Qt libraries of zul_ui.
find_package(Qt6 REQUIRED COMPONENTS Test)
file(GLOB ui_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(src IN LISTS ui_test_srcs)
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(ui_${stem} PRIVATE Qt6::Test)
endforeach()
