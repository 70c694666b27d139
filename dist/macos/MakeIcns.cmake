# Makes the bundle's icon from the SVG: run as
#   cmake -DSVG=… -DOUTPUT=….icns -DRSVG_CONVERT=… (-DICONUTIL=… | -DPNG2ICNS=…) -P MakeIcns.cmake
# iconutil (macOS) reads an .iconset folder of fixed names, each size once plain and once at
# twice the pixels; png2icns (Debian's icnsutils) takes the PNGs themselves and keeps one
# image per size.
cmake_minimum_required(VERSION 3.25)

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(iconset "${work}/zandrel.iconset")
file(REMOVE_RECURSE "${iconset}")
file(MAKE_DIRECTORY "${iconset}")

function(rasterise size file)
  execute_process(COMMAND "${RSVG_CONVERT}" --width=${size} --height=${size}
                          --output=${iconset}/${file} "${SVG}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not draw ${SVG} at ${size} pixels")
  endif()
endfunction()

if(ICONUTIL)
  foreach(size 16 32 128 256 512)
    math(EXPR double "${size} * 2")
    rasterise(${size} icon_${size}x${size}.png)
    rasterise(${double} icon_${size}x${size}@2x.png)
  endforeach()
  execute_process(COMMAND "${ICONUTIL}" --convert icns --output "${OUTPUT}" "${iconset}"
                  RESULT_VARIABLE rc)
else()
  set(pngs)
  foreach(size 16 32 48 128 256 512)
    rasterise(${size} icon_${size}.png)
    list(APPEND pngs ${iconset}/icon_${size}.png)
  endforeach()
  execute_process(COMMAND "${PNG2ICNS}" "${OUTPUT}" ${pngs} RESULT_VARIABLE rc OUTPUT_QUIET)
endif()
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "no icon made from ${SVG}")
endif()
