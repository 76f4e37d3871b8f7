# Build options shared by every area: warnings, sanitizers, test helpers.

option(MAV_WERROR "Treat warnings as errors" ON)
option(MAV_BUILD_BENCH "Build the Google Benchmarks" OFF)
set(MAV_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, address,undefined or thread")

set(MAV_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND
   CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND
   CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O2 and above reports overlapping copies inside libstdc++'s
  # own string concatenation ("a" + std::string) that cannot happen.
  list(APPEND MAV_WARNING_FLAGS -Wno-restrict)
endif()
if(MAV_WERROR)
  list(APPEND MAV_WARNING_FLAGS -Werror)
endif()

# Links with lld when it is installed: a test binary or the probe links in
# about a fifth of the default linker's time, and the links of the big
# binaries come last in a build, one after the other. MAV_USE_LLD=OFF keeps
# the compiler's default linker.
option(MAV_USE_LLD "Link with lld when it is installed" ON)
if(MAV_USE_LLD)
  find_program(MAV_LLD_PROGRAM ld.lld)
  if(MAV_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(MAV_SANITIZE)
  add_compile_options(-fsanitize=${MAV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MAV_SANITIZE})
  if(MAV_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # ASan's programs link without PIE: the sanitizers' data in a PIE program
  # (every check's source location, every global's descriptor) needs
  # millions of relocations, which each start writes into about 120 MB of
  # pages for the probe (100 MB of relocation records on disk besides), and
  # the probe's tests start it over and over. Without PIE a start and exit
  # take about a quarter less processor time. The objects stay position
  # independent, and so does the SDK's shared library.
  if(MAV_SANITIZE MATCHES "address")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  endif()
endif()

# Test binaries compiled in unity batches: each batch of test files is one
# compilation, so the test framework's and the engine's headers are read and
# their templates instantiated once a batch instead of once a file, which
# takes about 40 % off the compile time of the test binaries (a quarter off
# the whole ASan build) from an empty compiler cache. Off by default: a
# user's build compiles every file on its own; the sanitizer builds turn it
# on (Makefile). A test file's own helpers live in a namespace named for the
# file, so that batches don't clash; a file that can't share a batch sets
# SKIP_UNITY_BUILD_INCLUSION.
option(MAV_UNITY_TESTS "Compile the test binaries in unity batches" OFF)
set(MAV_UNITY_BATCH_SIZE 8 CACHE STRING
    "Test files per unity batch when MAV_UNITY_TESTS is on")

# mav_unity_tests(target): unity batches for a test binary when
# MAV_UNITY_TESTS is on.
function(mav_unity_tests target)
  if(MAV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${MAV_UNITY_BATCH_SIZE})
  endif()
endfunction()

# mav_target_defaults(target): project warnings on one of our own targets.
function(mav_target_defaults target)
  target_compile_options(${target} PRIVATE ${MAV_WARNING_FLAGS})
endfunction()

# Sources of the calling folder, as absolute paths, found by glob so that an
# area's subfolders can grow without touching a shared list. The filters see
# paths relative to the area, so where the checkout lives doesn't matter.
function(mav_glob_area_sources out include_tests)
  file(GLOB_RECURSE rel RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(result)
  foreach(f ${rel})
    set(p "/${f}")
    if(include_tests)
      if(p MATCHES "/test/[^/]+\\.cc$")
        list(APPEND result ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      endif()
    elseif(NOT p MATCHES "/(test|bench|fuzz)/")
      list(APPEND result ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# mav_add_to_sdk(TARGET): the library's objects go into the SDK's shared
# library, libkora_sdk.so (kora_sdk/).
function(mav_add_to_sdk target)
  set_property(GLOBAL APPEND PROPERTY MAV_SDK_LIBRARIES ${target})
endfunction()

# mav_add_area_library(NAME): one static library per area, built from every
# source below the area's folder except tests, and part of the SDK's shared
# library.
function(mav_add_area_library name)
  mav_glob_area_sources(srcs FALSE)
  add_library(${name} STATIC ${srcs})
  mav_target_defaults(${name})
  mav_add_to_sdk(${name})
endfunction()

# mav_add_test_binary(NAME SOURCES LIBS...): a test binary on the shared
# test main, registered with CTest test by test.
function(mav_add_test_binary name srcs)
  add_executable(${name} ${srcs})
  mav_target_defaults(${name})
  mav_unity_tests(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} mav_testing GTest::gtest
                        GTest::gmock Threads::Threads)
  mav_discover_unit_tests(${name})
endfunction()

# GoogleTest suites whose code under test starts no thread of its own, as
# TARGET:SUITE. Their one label, unit_single_thread (the discovery takes
# no list of labels), matches both `ctest -L unit` (the Release run) and
# the `-LE single_thread` of `make tsan-tests`, which leaves them out as it
# does the probe classes of that label (listed and explained in
# tools/kora-probe/CMakeLists.txt); the ASan run keeps them. The encoder's
# rate control on one thread: its tests start none once the binary's
# static set-up has made the sanitizer's helper thread.
set(MAV_SINGLE_THREAD_SUITES codec_unittests:RateControlTest)

# mav_discover_unit_tests(TARGET): registers a GoogleTest binary with CTest
# test by test, labelled "unit", so that `ctest -L unit` runs them in the
# optimised build too (the probe's real-time cases have no label).
function(mav_discover_unit_tests target)
  set(single_thread)
  foreach(entry ${MAV_SINGLE_THREAD_SUITES})
    if(entry MATCHES "^${target}:(.+)$")
      list(APPEND single_thread "${CMAKE_MATCH_1}.*")
    endif()
  endforeach()
  if(NOT single_thread)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         PROPERTIES TIMEOUT 120 LABELS unit)
    return()
  endif()
  list(JOIN single_thread ":" filter)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       TEST_FILTER "-${filter}"
                       PROPERTIES TIMEOUT 120 LABELS unit)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       TEST_FILTER "${filter}"
                       PROPERTIES TIMEOUT 120 LABELS unit_single_thread)
endfunction()

# mav_add_area_tests(NAME LIBS...): the area's test binary from every .cc
# directly inside a test/ folder anywhere below the area, registered with
# CTest test by test.
function(mav_add_area_tests name)
  mav_glob_area_sources(srcs TRUE)
  if(NOT srcs)
    return()
  endif()
  mav_add_test_binary(${name} "${srcs}" ${ARGN})
endfunction()

# mav_add_folder_tests(NAME FOLDERS dir... [LIBS lib...]): a test binary from
# the .cc files directly inside the test/ folder of each listed folder of the
# calling area ("." for the area's own test/), registered with CTest test by
# test. An area split this way ends with mav_check_folder_tests, so that a
# test folder no binary names stops the configure instead of going unbuilt.
function(mav_add_folder_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;LIBS")
  set(srcs)
  foreach(dir ${arg_FOLDERS})
    if(dir STREQUAL ".")
      set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/test)
    else()
      set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/test)
    endif()
    if(NOT IS_DIRECTORY ${test_dir})
      message(FATAL_ERROR "${name}: ${dir}/test is not a test folder")
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${test_dir}/*.cc)
    list(APPEND srcs ${found})
  endforeach()
  get_property(taken DIRECTORY PROPERTY MAV_FOLDER_TEST_SOURCES)
  foreach(f ${srcs})
    if(f IN_LIST taken)
      message(FATAL_ERROR "${name}: ${f} is in a second test binary")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY MAV_FOLDER_TEST_SOURCES ${srcs})
  mav_add_test_binary(${name} "${srcs}" ${arg_LIBS})
endfunction()

# mav_check_folder_tests(): fails the configure when a test source of the
# calling area (as mav_add_area_tests would find them) is in none of the
# binaries mav_add_folder_tests made there.
function(mav_check_folder_tests)
  mav_glob_area_sources(all TRUE)
  get_property(taken DIRECTORY PROPERTY MAV_FOLDER_TEST_SOURCES)
  set(missing)
  foreach(f ${all})
    if(NOT f IN_LIST taken)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
      list(APPEND missing ${rel})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "Test sources in no test binary (add their folder "
            "to a mav_add_folder_tests list):\n  ${text}")
  endif()
endfunction()
