# Compiles each public header alone, with INCLUDE_DIR (the folder holding
# kora/) as the only include path: the C headers as C99 and as C++, the C++
# room API as C++, the Objective-C face's headers (when OBJCXX is given) as
# Objective-C++ on GNUstep with OBJC_INCLUDES (the platform stand-in's
# folders, not the SDK's).
#   cmake -DINCLUDE_DIR=DIR -DCC=cc -DCXX=c++ [-DOBJCXX=clang++
#         -DOBJC_INCLUDES=a|b -DOBJC_AFTER=dir] -P KoraCheckPublicHeaders.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT INCLUDE_DIR OR NOT CC OR NOT CXX)
  message(FATAL_ERROR "INCLUDE_DIR, CC and CXX are needed")
endif()

set(c_headers kora_c_api.h kora_c_records.h kora_ffi.h kora_sdk.h
    zy_dispatch_c.h)
set(cxx_headers i_vexa_cloud.h)
set(objc_headers kora_workstation.h kora_delegate.h kora_device_manager.h
    zy_value_classes.h)

set(work ${CMAKE_CURRENT_BINARY_DIR}/kora_header_check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(failed)

# compile(LABEL HEADER COMPILER FLAGS...)
function(compile label header compiler)
  set(source ${work}/${label}_${header}.src)
  file(WRITE ${source} "#include <kora/${header}>\n")
  execute_process(COMMAND ${compiler} ${ARGN} -I${INCLUDE_DIR} -fsyntax-only
                          ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message("${label} kora/${header}: failed\n${out}")
    set(failed ${failed} ${label}:${header} PARENT_SCOPE)
  else()
    message("${label} kora/${header}: ok")
  endif()
endfunction()

# The warnings an app may build with.
set(strict -Wall -Wextra -Werror)
foreach(h ${c_headers})
  if(NOT EXISTS ${INCLUDE_DIR}/kora/${h})
    list(APPEND failed missing:${h})
    continue()
  endif()
  compile(c ${h} ${CC} -x c -std=c99 -pedantic-errors ${strict})
  compile(cxx ${h} ${CXX} -x c++ -std=c++17 ${strict})
endforeach()
foreach(h ${cxx_headers})
  if(NOT EXISTS ${INCLUDE_DIR}/kora/${h})
    list(APPEND failed missing:${h})
    continue()
  endif()
  compile(cxx ${h} ${CXX} -x c++ -std=c++17 ${strict})
endforeach()
if(OBJCXX)
  set(objc_flags -x objective-c++ -fobjc-runtime=gcc -fblocks
      -fconstant-string-class=NSConstantString -fobjc-exceptions
      -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_RUNTIME=1)
  string(REPLACE "|" ";" objc_includes "${OBJC_INCLUDES}")
  foreach(dir ${objc_includes})
    list(APPEND objc_flags -isystem ${dir})
  endforeach()
  # GCC's own folder last, for its objc/ headers only.
  if(OBJC_AFTER)
    list(APPEND objc_flags -idirafter ${OBJC_AFTER})
  endif()
  foreach(h ${objc_headers})
    if(NOT EXISTS ${INCLUDE_DIR}/kora/${h})
      list(APPEND failed missing:${h})
      continue()
    endif()
    compile(objcxx ${h} ${OBJCXX} ${objc_flags})
  endforeach()
endif()

# Nothing but the public headers.
file(GLOB present RELATIVE ${INCLUDE_DIR}/kora ${INCLUDE_DIR}/kora/*)
set(known ${c_headers} ${cxx_headers} ${objc_headers})
foreach(f ${present})
  if(NOT f IN_LIST known)
    list(APPEND failed extra:${f})
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "public headers failing: ${failed}")
endif()
