# The audio chat tests run the program with the files of its program folder.
add_dependencies(ui_program_audiochat_test zulclient)
