# Build options shared by every area: warnings, sanitizers, test helpers.

option(MAV_WERROR "Treat warnings as errors" ON)
option(MAV_BUILD_BENCH "Build the Google Benchmarks" OFF)
set(MAV_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, address,undefined or thread")

set(MAV_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter
    -Wno-missing-field-initializers)
if(MAV_WERROR)
  list(APPEND MAV_WARNING_FLAGS -Werror)
endif()

if(MAV_SANITIZE)
  add_compile_options(-fsanitize=${MAV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MAV_SANITIZE})
  if(MAV_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# mav_target_defaults(target): project warnings on one of our own targets.
function(mav_target_defaults target)
  target_compile_options(${target} PRIVATE ${MAV_WARNING_FLAGS})
endfunction()

# mav_add_area_library(NAME dir): one library per area, built from every .cc
# below the area's folder except tests. Sources are found by glob so that an
# area's subfolders can grow without touching a shared list.
function(mav_add_area_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/test/|/bench/")
  add_library(${name} STATIC ${srcs})
  mav_target_defaults(${name})
endfunction()

# mav_add_area_tests(NAME LIBS...): the area's test binary from every
# test/*_test.cc below the folder, registered with CTest test by test.
function(mav_add_area_tests name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/test/*.cc
       ${CMAKE_CURRENT_SOURCE_DIR}/test/*.cc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  mav_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} mav_testing GTest::gtest
                        GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 120)
endfunction()
