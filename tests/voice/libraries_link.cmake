# Each library links with only the libraries below it: a program that takes
# every object of one library, and nothing above it, must link.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/link_alone_main.cpp "int main() { return 0; }\n")
foreach(lib zul_platform zul_foundation zul_service zul_netplay zul_voice zul_launch zul_core)
  if(TARGET ${lib})
    add_executable(${lib}_links_alone ${CMAKE_CURRENT_BINARY_DIR}/link_alone_main.cpp)
    set_target_properties(${lib}_links_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)
    target_link_libraries(${lib}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endif()
endforeach()
