# The protoc-generated message the field codec is measured against.
find_package(Protobuf REQUIRED)
set(pb_bench_out ${CMAKE_CURRENT_BINARY_DIR}/pb_bench_gen)
add_custom_command(
  OUTPUT ${pb_bench_out}/pb_bench.pb.cc ${pb_bench_out}/pb_bench.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pb_bench_out}
  COMMAND protobuf::protoc --cpp_out=${pb_bench_out}
          --proto_path=${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/pb_bench.proto
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pb_bench.proto protobuf::protoc
  COMMENT "protoc pb_bench.proto")
# Generated code is not held to the project's warnings.
set_source_files_properties(${pb_bench_out}/pb_bench.pb.cc PROPERTIES
                            COMPILE_OPTIONS "-w")
target_sources(${name} PRIVATE ${pb_bench_out}/pb_bench.pb.cc)
target_include_directories(${name} PRIVATE ${pb_bench_out})
target_link_libraries(${name} PRIVATE protobuf::libprotobuf)
