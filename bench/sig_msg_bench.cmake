# protoc-generated classes of the same fields as the signal messages (the
# tests' .proto), and the signal message classes themselves.
find_package(Protobuf REQUIRED)
set(sig_msg_bench_out ${CMAKE_CURRENT_BINARY_DIR}/sig_msg_bench_gen)
set(sig_msg_test_proto_dir ${CMAKE_SOURCE_DIR}/vexa/signal/test/data)
add_custom_command(
  OUTPUT ${sig_msg_bench_out}/sig_msg_test.pb.cc
         ${sig_msg_bench_out}/sig_msg_test.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sig_msg_bench_out}
  COMMAND protobuf::protoc --cpp_out=${sig_msg_bench_out}
          --proto_path=${sig_msg_test_proto_dir}
          ${sig_msg_test_proto_dir}/sig_msg_test.proto
  DEPENDS ${sig_msg_test_proto_dir}/sig_msg_test.proto protobuf::protoc
  COMMENT "protoc sig_msg_test.proto")
set_source_files_properties(${sig_msg_bench_out}/sig_msg_test.pb.cc
                            PROPERTIES COMPILE_OPTIONS "-w")
target_sources(${name} PRIVATE ${sig_msg_bench_out}/sig_msg_test.pb.cc)
target_include_directories(${name} PRIVATE ${sig_msg_bench_out})
target_link_libraries(${name} PRIVATE vexa protobuf::libprotobuf)
