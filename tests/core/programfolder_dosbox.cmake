# The test reads the program folder the build copies the data files into.
add_dependencies(core_programfolder_dosbox_test zul_data)
