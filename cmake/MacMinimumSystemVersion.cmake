# zandrel_set_minimum_system_version(BUNDLE <app> OTOOL <otool> PLUTIL <plutil> FLOOR <version>)
#
# The Finder refuses to open an application whose Info.plist asks for a newer macOS, and says
# which one; a binary that asks for more than the Info.plist promises is refused later, by the
# dynamic loader, with nothing for the user to read. Homebrew builds its libraries and Qt for the
# macOS they were built on, whatever our deployment target says, so after Qt's deploy script has
# copied them in, the bundle's LSMinimumSystemVersion becomes the highest minimum that any of its
# binaries declares (the minos of its LC_BUILD_VERSION for macOS, as `otool -l` prints it), or
# FLOOR, the oldest macOS the bundled Qt and Homebrew are documented to support, if that is
# higher. Run at install time before the bundle is signed: a change to Info.plist after that would
# break the bundle's seal.
include("${CMAKE_CURRENT_LIST_DIR}/MachOFiles.cmake")

# zandrel_declared_macos_minimum(<out> <otool -l listing>): the highest minos of the listing's
# LC_BUILD_VERSION commands for macOS (platform 1, shown as MACOS by `otool -lv` and vtool), one
# per architecture of a universal file; empty when it has none.
function(zandrel_declared_macos_minimum out listing)
  set(highest "")
  string(REGEX MATCHALL
         "cmd LC_BUILD_VERSION\n[ ]+cmdsize [^\n]*\n[ ]+platform (1|MACOS)\n[ ]+minos [0-9]+(\\.[0-9]+)*"
         commands "${listing}")
  foreach(command IN LISTS commands)
    string(REGEX MATCH "minos ([0-9]+(\\.[0-9]+)*)$" minos "${command}")
    if(highest STREQUAL "" OR CMAKE_MATCH_1 VERSION_GREATER highest)
      set(highest "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${highest}" PARENT_SCOPE)
endfunction()

function(zandrel_set_minimum_system_version)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "BUNDLE;OTOOL;PLUTIL;FLOOR" "")
  zandrel_macho_files(binaries "${arg_BUNDLE}")
  if(NOT binaries)
    message(FATAL_ERROR "${arg_BUNDLE} holds no Mach-O file to read a minimum macOS from")
  endif()
  set(minimum "${arg_FLOOR}")
  set(reason "the floor of the bundled Qt and Homebrew (ZANDREL_MACOS_FLOOR)")
  foreach(binary IN LISTS binaries)
    file(RELATIVE_PATH name "${arg_BUNDLE}" "${binary}")
    execute_process(COMMAND "${arg_OTOOL}" -l "${binary}" RESULT_VARIABLE rc
                    OUTPUT_VARIABLE listing ERROR_VARIABLE error)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "otool -l cannot read ${name}: ${error}")
    endif()
    zandrel_declared_macos_minimum(declared "${listing}")
    # Every binary linked for macOS 10.14 or newer carries the command; without it nothing says
    # which macOS the binary needs, and a guess would make the minimum a promise again.
    if(declared STREQUAL "")
      message(FATAL_ERROR "${name} declares no minimum macOS (no LC_BUILD_VERSION for macOS)")
    endif()
    if(declared VERSION_GREATER minimum)
      set(minimum "${declared}")
      set(reason "the minimum that ${name} declares")
    endif()
  endforeach()
  execute_process(COMMAND "${arg_PLUTIL}" -replace LSMinimumSystemVersion -string "${minimum}"
                          "${arg_BUNDLE}/Contents/Info.plist"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "plutil cannot set LSMinimumSystemVersion in ${arg_BUNDLE}: ${output}")
  endif()
  list(LENGTH binaries count)
  message(STATUS "LSMinimumSystemVersion ${minimum}, of ${count} binaries: ${reason}")
endfunction()
