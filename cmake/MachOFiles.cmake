# zandrel_macho_files(<out> <folder>): every Mach-O file under <folder> (executables, dylibs,
# frameworks' binaries, plug-ins), known by its first four bytes as <mach-o/loader.h> and
# <mach-o/fat.h> give them: thin files of 32 or 64 bits in either byte order, and universal
# ones. Symbolic links are left out, so a framework's binary counts once, at its version.
# Run at install time, from the bundle's install rules (dist/macos/CMakeLists.txt).
function(zandrel_macho_files out folder)
  file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${folder}/*")
  set(found "")
  foreach(candidate IN LISTS candidates)
    if(IS_SYMLINK "${candidate}" OR IS_DIRECTORY "${candidate}")
      continue()
    endif()
    file(READ "${candidate}" magic LIMIT 4 HEX)
    if(magic MATCHES "^(feedface|cefaedfe|feedfacf|cffaedfe|cafebabe|cafebabf)$")
      list(APPEND found "${candidate}")
    endif()
  endforeach()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
