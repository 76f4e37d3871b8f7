# The comparison library of log_bench: spdlog's async logger.
find_package(spdlog REQUIRED)
target_link_libraries(${name} PRIVATE spdlog::spdlog)
