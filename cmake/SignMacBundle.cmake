# zandrel_sign_bundle(BUNDLE <app> EXECUTABLE <name> CODESIGN <codesign> [IDENTITY <identity>])
#
# Qt's deploy script (macdeployqt) rewrites the install names in the executable and in every
# library and framework it copies in, which breaks the signatures they came with, and it signs
# again only when asked. On Apple silicon the kernel kills a process whose code carries a broken
# signature. So after deployment every piece of code in the bundle is signed again, inside out as
# Apple's code signing guide (TN2206) asks, since a signature seals the code nested in it: first
# each dylib, plug-in and helper, and each framework at its version folder
# (Foo.framework/Versions/A), deepest first; then the bundle, which signs its executable
# (Contents/MacOS/<EXECUTABLE>) and seals Info.plist and the resources. No --deep: it would give
# nested code the bundle's options. Then `codesign --verify --deep --strict` checks the whole.
#
# Without an IDENTITY (or with "-") the signature is ad hoc (`codesign --force --sign -`): it
# identifies no developer, so Gatekeeper refuses the image on other Macs, but the code runs on
# this one. With one ("Developer ID Application: …", from the login keychain) every piece is
# signed with it, the hardened runtime and a secure timestamp, as notarisation requires. Nested
# application or plug-in bundles would need signing as bundles; the image holds none, and
# codesign refuses to sign a bundle around one that is not.
include("${CMAKE_CURRENT_LIST_DIR}/MachOFiles.cmake")

function(zandrel_sign_bundle)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "BUNDLE;EXECUTABLE;CODESIGN;IDENTITY" "")
  if("${arg_IDENTITY}" STREQUAL "" OR "${arg_IDENTITY}" STREQUAL "-")
    set(options --force --sign -)
    set(how "ad hoc")
  else()
    set(options --force --timestamp --options runtime --sign "${arg_IDENTITY}")
    set(how "as ${arg_IDENTITY}, with the hardened runtime and a secure timestamp")
  endif()

  # What to sign: each Mach-O file by itself, but a framework's binary (named as its framework)
  # through its version folder, and the bundle's executable through the bundle. Each entry is
  # prefixed with its depth, so that sorting puts nested code first.
  zandrel_macho_files(binaries "${arg_BUNDLE}")
  set(items "")
  foreach(binary IN LISTS binaries)
    file(RELATIVE_PATH item "${arg_BUNDLE}" "${binary}")
    if(item STREQUAL "Contents/MacOS/${arg_EXECUTABLE}")
      continue()
    endif()
    if(item MATCHES "^(.*/([^/]+)\\.framework/Versions/[^/]+)/([^/]+)$"
       AND CMAKE_MATCH_2 STREQUAL CMAKE_MATCH_3)
      set(item "${CMAKE_MATCH_1}")
    endif()
    string(REGEX MATCHALL "/" slashes "${item}")
    list(LENGTH slashes depth)
    if(depth LESS 10)
      set(depth "0${depth}")
    endif()
    list(APPEND items "${depth}|${item}")
  endforeach()
  list(REMOVE_DUPLICATES items)
  list(SORT items COMPARE NATURAL ORDER DESCENDING)

  set(signed 0)
  foreach(entry IN LISTS items)
    string(REGEX REPLACE "^[0-9]+\\|" "" item "${entry}")
    _zandrel_codesign("${arg_CODESIGN}" "${arg_BUNDLE}/${item}" ${options})
    math(EXPR signed "${signed} + 1")
  endforeach()
  _zandrel_codesign("${arg_CODESIGN}" "${arg_BUNDLE}" ${options})

  execute_process(COMMAND "${arg_CODESIGN}" --verify --deep --strict --verbose=2 "${arg_BUNDLE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the signed bundle does not verify:\n${output}")
  endif()
  message(STATUS "Signed ${how}: ${signed} pieces of nested code, then ${arg_BUNDLE}")
endfunction()

function(_zandrel_codesign codesign path)
  execute_process(COMMAND "${codesign}" ${ARGN} "${path}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "codesign cannot sign ${path}:\n${output}")
  endif()
endfunction()
