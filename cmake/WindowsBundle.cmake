# What the Windows program needs beside it, gathered in the build's bin folder (where the
# .exe and the test programs are, so they run from there as they are) and installed from
# there: the Qt and Hunspell DLLs, the compiler's runtime DLLs, the platform and style plugins,
# Qt's German texts, the German dictionary and the Daedric substitute font. DLLs are stripped:
# Debian's runtime DLLs carry their debugging information.
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(qt ${QT6_INSTALL_PREFIX})

function(buch_runtime_dll out source)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${source}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}")
        message(FATAL_ERROR "${source} not found beside ${CMAKE_CXX_COMPILER}")
    endif()
    set(${out} ${path} PARENT_SCOPE)
endfunction()
buch_runtime_dll(libstdcxx libstdc++-6.dll)
buch_runtime_dll(libgcc libgcc_s_seh-1.dll)
buch_runtime_dll(winpthread libwinpthread-1.dll)
# The stack protector's check and guard (cmake/Hardening.cmake).
set(libssp)
if(BUCH_HARDEN)
    buch_runtime_dll(libssp_path libssp-0.dll)
    set(libssp . ${libssp_path})
endif()
file(GLOB hunspell_dll ${BUCH_WINDOWS_CACHE}/hunspell/bin/libhunspell-*.dll)
if(NOT hunspell_dll)
    message(FATAL_ERROR "No Hunspell DLL in ${BUCH_WINDOWS_CACHE}/hunspell: run tools/windows-deps.sh")
endif()

# Destination (relative to bin), source; the last group is only for the tests.
set(buch_shipped
    . ${qt}/bin/Qt6Core.dll
    . ${qt}/bin/Qt6Gui.dll
    . ${qt}/bin/Qt6Widgets.dll
    . ${hunspell_dll}
    . ${libstdcxx}
    . ${libgcc}
    . ${winpthread}
    ${libssp}
    platforms ${qt}/plugins/platforms/qwindows.dll
    styles ${qt}/plugins/styles/qwindowsvistastyle.dll)
set(buch_data
    translations /usr/share/qt6/translations/qtbase_de.qm
    dictionaries /usr/share/hunspell/de_DE.aff
    dictionaries /usr/share/hunspell/de_DE.dic
    fonts /usr/share/fonts/truetype/blankenburg/Blankenburg_UNZ1A.ttf)
set(buch_test_only
    . ${qt}/bin/Qt6Test.dll
    platforms ${qt}/plugins/platforms/qoffscreen.dll
    dictionaries /usr/share/hunspell/en_US.aff
    dictionaries /usr/share/hunspell/en_US.dic)

set(outputs)
foreach(group buch_shipped buch_data buch_test_only)
    set(list ${${group}})
    while(list)
        list(POP_FRONT list folder source)
        get_filename_component(name ${source} NAME)
        set(output ${bin}/${folder}/${name})
        if(name MATCHES "\\.dll$")
            add_custom_command(OUTPUT ${output}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
                COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${output} ${source}
                DEPENDS ${source} VERBATIM)
        else()
            add_custom_command(OUTPUT ${output}
                COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
                DEPENDS ${source} VERBATIM)
        endif()
        list(APPEND outputs ${output})
        if(NOT group STREQUAL "buch_test_only")
            install(FILES ${output} DESTINATION ${folder})
        endif()
    endwhile()
endforeach()
# Qt finds its plugins and texts beside the program, wherever it was unpacked.
file(WRITE ${bin}/qt.conf "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
add_custom_target(runtime ALL DEPENDS ${outputs})

install(TARGETS tessaryn-bucheditor RUNTIME DESTINATION .)
install(FILES ${bin}/qt.conf DESTINATION .)
# Windows' own editor must be able to read them: CR LF line ends.
foreach(text LICENSE README.md)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/texts/${stem}.txt "${content}")
    install(FILES ${PROJECT_BINARY_DIR}/texts/${stem}.txt DESTINATION .)
endforeach()

# `cmake --build build-windows --target packages`: the portable zip and the installer.
find_program(MAKENSIS makensis REQUIRED)
find_program(ZIP zip REQUIRED)
set(package_name tessaryn-bucheditor-${PROJECT_VERSION}-windows-x64)
set(stage ${PROJECT_BINARY_DIR}/stage)
add_custom_target(packages
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${package_name}.zip ${package_name}-setup.exe
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage}/${package_name}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${ZIP} -r -X -q -9 ${PROJECT_BINARY_DIR}/${package_name}.zip ${package_name}
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage}/${package_name} -DOUTPUT=${PROJECT_BINARY_DIR}/installed-files.nsh
            -P ${PROJECT_SOURCE_DIR}/cmake/NsisFileList.cmake
    COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION} -DVERSION_MAJOR=${PROJECT_VERSION_MAJOR} -DVERSION_MINOR=${PROJECT_VERSION_MINOR}
            -DSTAGE=${stage}/${package_name} -DFILES=${PROJECT_BINARY_DIR}/installed-files.nsh
            -DICON=${BUCH_PICTURES}/tessaryn-bucheditor.ico
            -DOUTFILE=${PROJECT_BINARY_DIR}/${package_name}-setup.exe
            ${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi
    DEPENDS tessaryn-bucheditor runtime
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
