# The lobby benchmark runs the whole program against the stand-in service
# and a scripted chat server.
target_link_libraries(bench_lobby PRIVATE zul_ui zul_testsupport)
