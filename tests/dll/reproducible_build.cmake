# cmake -P: builds the release once more, from a copy of the sources in another folder, and
# requires its Morlune.dll and ZIP to be identical to the main build's (REFERENCE_BUILD, whose
# ZIP it packs), and the ZIP to hold exactly what users get, with true checksums.
file(REMOVE_RECURSE ${WORK_DIR})
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)

set(src ${WORK_DIR}/src)
set(build ${WORK_DIR}/out)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build|dist|\\.git)$")
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${src})
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${build} -G Ninja
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        -DMORLUNE_RELEASE=ON
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target release_checksums
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(dir ${build} ${REFERENCE_BUILD})
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} WORKING_DIRECTORY ${dir}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE dll_copy ${build}/bin/Morlune.dll)
file(GLOB zip_copy ${build}/release/*.zip)
file(GLOB zip_reference ${REFERENCE_BUILD}/release/*.zip)

function(require_same what a b)
  file(SHA256 ${a} hash_a)
  file(SHA256 ${b} hash_b)
  if(NOT hash_a STREQUAL hash_b)
    message(FATAL_ERROR "${what} differs between builds:\n  ${a}: ${hash_a}\n  ${b}: ${hash_b}")
  endif()
  message(STATUS "${what} identical: ${hash_a}")
endfunction()

require_same("Morlune.dll" ${REFERENCE_BUILD}/bin/Morlune.dll ${dll_copy})
require_same("the release ZIP" ${zip_reference} ${zip_copy})

set(unpacked ${WORK_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${zip_copy} DESTINATION ${unpacked})
file(GLOB_RECURSE packed RELATIVE ${unpacked} ${unpacked}/*)
get_filename_component(folder ${zip_copy} NAME)
string(REGEX REPLACE "\\.zip$" "" folder ${folder})
set(expected ${folder}/INSTALL.txt ${folder}/Morlune.dll ${folder}/SHA256SUMS
             ${folder}/plughost.exe)
list(SORT packed)
if(NOT packed STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds:\n  ${packed}\nexpected:\n  ${expected}")
endif()
file(STRINGS ${unpacked}/${folder}/SHA256SUMS sums)
set(listed "")
foreach(line IN LISTS sums)
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
  file(SHA256 ${unpacked}/${folder}/${CMAKE_MATCH_2} actual)
  if(NOT actual STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "SHA256SUMS is wrong for ${CMAKE_MATCH_2}: ${line}, actual ${actual}")
  endif()
  list(APPEND listed ${CMAKE_MATCH_2})
endforeach()
list(SORT listed)
if(NOT listed STREQUAL "INSTALL.txt;Morlune.dll;plughost.exe")
  message(FATAL_ERROR "SHA256SUMS lists ${listed}")
endif()
message(STATUS "the ZIP holds ${packed}; SHA256SUMS is true")
file(REMOVE_RECURSE ${WORK_DIR})
