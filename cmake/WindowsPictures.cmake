# The Windows build's Qt has no SVG support, so the pictures are drawn to PNG on the build
# machine, at single and double size, into a resource file of the same name as the SVG one;
# the program icon also becomes the .exe's icon, with its version.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(BUCH_PICTURES ${PROJECT_BINARY_DIR}/pictures)
file(MAKE_DIRECTORY ${BUCH_PICTURES}/toolbar ${BUCH_PICTURES}/icon)

function(buch_render svg png size)
    execute_process(COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
                    COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
endfunction()

set(qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/toolbar\">\n")
foreach(index RANGE 13)
    buch_render(${PROJECT_SOURCE_DIR}/resources/toolbar/${index}.svg ${BUCH_PICTURES}/toolbar/${index}.png 16)
    buch_render(${PROJECT_SOURCE_DIR}/resources/toolbar/${index}.svg ${BUCH_PICTURES}/toolbar/${index}@2x.png 32)
    string(APPEND qrc "    <file alias=\"${index}.png\">toolbar/${index}.png</file>\n")
    string(APPEND qrc "    <file alias=\"${index}@2x.png\">toolbar/${index}@2x.png</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n  <qresource prefix=\"/icons\">\n")
set(icon_svg ${PROJECT_SOURCE_DIR}/resources/tessaryn-bucheditor.svg)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size ${icon_sizes})
    buch_render(${icon_svg} ${BUCH_PICTURES}/icon/${size}.png ${size})
    list(APPEND icon_pngs ${BUCH_PICTURES}/icon/${size}.png)
endforeach()
file(COPY_FILE ${BUCH_PICTURES}/icon/32.png ${BUCH_PICTURES}/tessaryn-bucheditor.png)
file(COPY_FILE ${BUCH_PICTURES}/icon/64.png ${BUCH_PICTURES}/tessaryn-bucheditor@2x.png)
string(APPEND qrc "    <file>tessaryn-bucheditor.png</file>\n    <file>tessaryn-bucheditor@2x.png</file>\n")
string(APPEND qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${BUCH_PICTURES}/resources.qrc CONTENT "${qrc}")

# The largest size is kept as PNG inside the .ico, as Windows expects.
list(REMOVE_ITEM icon_pngs ${BUCH_PICTURES}/icon/256.png)
execute_process(COMMAND ${ICOTOOL} --create --output=${BUCH_PICTURES}/tessaryn-bucheditor.ico ${icon_pngs}
                        --raw=${BUCH_PICTURES}/icon/256.png
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/tessaryn-bucheditor.rc.in
               ${BUCH_PICTURES}/tessaryn-bucheditor.rc @ONLY)
