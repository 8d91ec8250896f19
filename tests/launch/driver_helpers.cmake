# The helper program whose memory the driver tests lay out and change.
set(ZUL_TEST_HELPER_DIR ${CMAKE_BINARY_DIR}/tests/helpers)
add_executable(zul_doom_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/zul_doom_helper.cpp)
set_target_properties(zul_doom_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUL_TEST_HELPER_DIR})
zul_warnings(zul_doom_helper)
foreach(test launch_gamedrivers_test launch_udoom_test)
  if(TARGET ${test})
    add_dependencies(${test} zul_doom_helper)
  endif()
endforeach()

# The small DOS programs the tests run in DOSBox, assembled with nasm into
# tests/dos/<NAME>.COM. Without nasm the tests that need them skip.
find_program(ZUL_NASM nasm)
set(ZUL_DOS_PROGRAM_DIR ${CMAKE_BINARY_DIR}/tests/dos)
set(dos_programs)
if(ZUL_NASM)
  file(GLOB dos_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.asm)
  foreach(src IN LISTS dos_sources)
    get_filename_component(stem ${src} NAME_WE)
    string(TOUPPER ${stem} upper)
    set(out ${ZUL_DOS_PROGRAM_DIR}/${upper}.COM)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZUL_DOS_PROGRAM_DIR}
      COMMAND ${ZUL_NASM} -f bin -o ${out} ${src}
      DEPENDS ${src} VERBATIM)
    list(APPEND dos_programs ${out})
  endforeach()
endif()
add_custom_target(zul_dos_programs ALL DEPENDS ${dos_programs})
foreach(test launch_serial_room_test launch_doom_dosbox_test launch_dosbox_conf_test)
  if(TARGET ${test})
    # zul_data: the program folder's files, such as the known DOSBox builds.
    add_dependencies(${test} zul_dos_programs zul_data)
    target_compile_definitions(${test} PRIVATE ZUL_DOS_PROGRAM_DIR="${ZUL_DOS_PROGRAM_DIR}")
  endif()
endforeach()
