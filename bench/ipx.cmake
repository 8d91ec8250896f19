# The IPX load harness drives the relay directly.
target_link_libraries(bench_ipx PRIVATE zul_netplay)
