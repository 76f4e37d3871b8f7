# udt_bench measures the room transport's packet writer and reader.
target_link_libraries(${name} PRIVATE vexa)
