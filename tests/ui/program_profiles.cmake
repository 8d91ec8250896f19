# The program test runs the built program from the program folder.
add_dependencies(ui_program_profiles_test zulclient)
