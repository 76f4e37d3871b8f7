# The comparison library of json_bench: nlohmann-json (header-only).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
