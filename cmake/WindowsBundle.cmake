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
function(buch_windows_text source destination)
    file(READ ${source} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${destination} "${content}")
endfunction()
buch_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/texts/LICENSE.txt)
install(FILES ${PROJECT_BINARY_DIR}/texts/LICENSE.txt DESTINATION .)
# The authors' guide; the developers' README stays out of the packages.
install(FILES ${bin}/Anleitung.html DESTINATION .)

# The licences of what is shipped beside the program, in "Lizenzen": for each component the
# copyright file of the Debian package it came from (built from that package's source, or
# taken from the package itself) and the full texts of the licences that file refers to, which
# Debian keeps in /usr/share/common-licenses. "Bestandteile.txt" names every shipped file's
# component; the package check fails on a shipped file it does not name.
set(licences ${PROJECT_BINARY_DIR}/texts/Lizenzen)
file(REMOVE_RECURSE ${licences})
set(licence_index "Tessaryn Bucheditor ${PROJECT_VERSION} für Windows: die mitgelieferten Bestandteile und ihre Lizenzen

Der Bucheditor selbst steht unter der GNU General Public License, Version 3 oder später
(LICENSE.txt neben dem Programm). Mit ihm kommen die folgenden Bestandteile anderer Autoren,
jeder unter seiner eigenen Lizenz. Zu jedem nennt diese Liste die Dateien, die er umfasst, und
die Texte in diesem Ordner, die zu ihm gehören: die Urheberrechtsdatei des Debian-Pakets, aus
dem er stammt, und die vollständigen Lizenztexte, auf die sie verweist. Die Programmbibliotheken
sind aus den Debian-Quellpaketen der genannten Version gebaut (Quelltext bei deb.debian.org und
snapshot.debian.org; wie sie gebaut sind, steht in tools/windows-deps.sh im Quelltext des
Bucheditors).
")
function(buch_licence_component)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;PACKAGE;SOURCE;LICENCE;COPYRIGHT" "FILES;TEXTS")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${arg_PACKAGE}
                    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR version STREQUAL "")
        message(FATAL_ERROR "${arg_PACKAGE} is not installed: its licence texts come from it")
    endif()
    set(copyright /usr/share/doc/${arg_PACKAGE}/copyright)
    if(NOT EXISTS ${copyright})
        message(FATAL_ERROR "${copyright} is missing")
    endif()
    set(texts ${arg_COPYRIGHT}-copyright.txt)
    buch_windows_text(${copyright} ${licences}/${arg_COPYRIGHT}-copyright.txt)
    foreach(text ${arg_TEXTS})
        buch_windows_text(/usr/share/common-licenses/${text} ${licences}/${text}.txt)
        list(APPEND texts ${text}.txt)
    endforeach()
    list(JOIN arg_FILES " " files)
    list(JOIN texts " " texts)
    set(source ${arg_PACKAGE})
    if(arg_SOURCE)
        set(source "${arg_SOURCE}, Paket ${arg_PACKAGE}")
    endif()
    string(APPEND licence_index "
${arg_NAME} (Debian: ${source} ${version})
  Lizenz: ${arg_LICENCE}
  Dateien: ${files}
  Texte: ${texts}
")
    set(licence_index "${licence_index}" PARENT_SCOPE)
endfunction()
get_filename_component(hunspell_name ${hunspell_dll} NAME)
set(buch_ssp_name)
if(BUCH_HARDEN)
    set(buch_ssp_name libssp-0.dll)
endif()
buch_licence_component(NAME "Qt 6 (Qt Core, Qt Gui, Qt Widgets und ihre Erweiterungen für Windows)"
    PACKAGE libqt6core6 SOURCE "Quellpaket qt6-base"
    LICENCE "GNU Lesser General Public License, Version 3 (LGPL-3.0); darin enthaltener Code Dritter unter den in Qt-copyright.txt genannten Lizenzen"
    COPYRIGHT Qt
    FILES Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll
    TEXTS LGPL-3 GPL-3 GPL-2 Apache-2.0)
buch_licence_component(NAME "Qt-Übersetzungen (deutsche Texte der Qt-Dialoge)"
    PACKAGE qt6-translations-l10n LICENCE "GNU General Public License, Version 3, mit der Ausnahme 1.0 der Qt Company"
    COPYRIGHT Qt-Uebersetzungen
    FILES translations/qtbase_de.qm
    TEXTS GPL-3)
buch_licence_component(NAME "Hunspell (Rechtschreibprüfung)"
    PACKAGE libhunspell-1.7-0 SOURCE "Quellpaket hunspell"
    LICENCE "Mozilla Public License 1.1, GNU General Public License 2.0 oder GNU Lesser General Public License 2.1, nach Wahl"
    COPYRIGHT Hunspell
    FILES ${hunspell_name}
    TEXTS MPL-1.1 GPL-2 LGPL-2.1)
buch_licence_component(NAME "Deutsches Wörterbuch de_DE (igerman98)"
    PACKAGE hunspell-de-de LICENCE "GNU General Public License, Version 2 oder später; Teile unter der BSD-Lizenz (siehe de_DE-copyright.txt)"
    COPYRIGHT de_DE
    FILES dictionaries/de_DE.aff dictionaries/de_DE.dic
    TEXTS GPL-2)
buch_licence_component(NAME "Schrift Blankenburg"
    PACKAGE fonts-blankenburg LICENCE "SIL Open Font License 1.1 (OFL-1.1); Copyright 2009 Peter Wiegel"
    COPYRIGHT Blankenburg
    FILES fonts/Blankenburg_UNZ1A.ttf)
buch_licence_component(NAME "Laufzeitbibliotheken des GNU-C++-Compilers (GCC)"
    PACKAGE gcc-mingw-w64-x86-64-posix-runtime SOURCE "Quellpaket gcc-mingw-w64"
    LICENCE "GNU General Public License, Version 3, mit der GCC Runtime Library Exception 3.1"
    COPYRIGHT GCC
    FILES libstdc++-6.dll libgcc_s_seh-1.dll ${buch_ssp_name}
    TEXTS GPL-3)
buch_licence_component(NAME "winpthreads (POSIX-Threads für Windows, aus MinGW-w64)"
    PACKAGE mingw-w64-x86-64-dev SOURCE "Quellpaket mingw-w64"
    LICENCE "MIT-Lizenz (Expat) und BSD-Lizenz (siehe MinGW-w64-copyright.txt)"
    COPYRIGHT MinGW-w64
    FILES libwinpthread-1.dll)
string(REPLACE "\n" "\r\n" licence_index "${licence_index}")
file(WRITE ${licences}/Bestandteile.txt "${licence_index}")
install(DIRECTORY ${licences} DESTINATION .)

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
