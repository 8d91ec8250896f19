# The start-up tests run the program itself from the program folder.
add_dependencies(ui_program_startup_test zulclient)
