# The HTTP benchmark runs against the test stand-in service.
target_link_libraries(bench_http PRIVATE zul_testsupport)
