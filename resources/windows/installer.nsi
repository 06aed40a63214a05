; The Windows installer: per user, no administrator rights, German texts. Built by the
; Windows build's "packages" target, which passes VERSION, STAGE (the installed program),
; FILES (the list of what it installs), ICON and OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Tessaryn Bucheditor"
!define EXE "tessaryn-bucheditor.exe"
!define UNINSTALLER "Deinstallieren.exe"
!define GUIDE "Anleitung.html"
!define PUBLISHER "Die Entwickler des Tessaryn Bucheditors"
; Held by every running editor (ui/main.cpp): while it exists, the program's files are in use.
!define RUNNING_MUTEX "TessarynBucheditor.Laeuft"
!define SETTINGS_KEY "Software\Tessaryn Bucheditor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor"
; "Öffnen mit" for the book's file types, for this user only and never as their default: the
; program under Applications with the types it takes, and in each type's lists of programs.
!define APP_KEY "Software\Classes\Applications\${EXE}"
!define PROGID "TessarynBucheditor.Buch"
!define PROGID_KEY "Software\Classes\${PROGID}"
!define SHCNE_ASSOCCHANGED 0x08000000

!macro OpenWith EXT
    WriteRegStr HKCU "${APP_KEY}\SupportedTypes" "${EXT}" ""
    WriteRegStr HKCU "Software\Classes\${EXT}\OpenWithList\${EXE}" "" ""
    WriteRegNone HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
!macroend

; Takes away only our entries; a type's keys that hold other programs' entries stay.
!macro un.OpenWith EXT
    DeleteRegKey HKCU "Software\Classes\${EXT}\OpenWithList\${EXE}"
    DeleteRegKey /ifnosubkeys /ifnovalues HKCU "Software\Classes\${EXT}\OpenWithList"
    DeleteRegValue HKCU "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifnosubkeys /ifnovalues HKCU "Software\Classes\${EXT}\OpenWithProgids"
    DeleteRegKey /ifnosubkeys /ifnovalues HKCU "Software\Classes\${EXT}"
!macroend

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_MAJOR}.${VERSION_MINOR}.0.0"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "FileDescription" "Installation von ${PRODUCT}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; A per-user installation replaces no system files: the framework's own welcome text says it may.
!define MUI_WELCOMEPAGE_TEXT "Dieser Assistent installiert ${PRODUCT} ${VERSION} für Sie, ohne Administratorrechte, in Ihren eigenen Programmordner.$\r$\n$\r$\nSchließen Sie einen laufenden ${PRODUCT}, bevor Sie fortfahren.$\r$\n$\r$\nKlicken Sie auf „Weiter“, um fortzufahren."
; The GPL asks for no acceptance to run the program: the licence is shown, not agreed to.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} ist freie Software unter dieser Lizenz."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Zum Benutzen des Programms müssen Sie der Lizenz nicht zustimmen; sie regelt das Weitergeben und Verändern. Die Lizenzen der mitgelieferten Bestandteile liegen im Ordner „Lizenzen“."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} wird von Ihrem Rechner entfernt. Ihre Bücher und deren Sicherungskopien bleiben erhalten; die Kopien liegen in $LOCALAPPDATA\tessaryn-bucheditor\Sicherungskopien."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT} starten"

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Lizenz"
!define MUI_PAGE_HEADER_SUBTEXT "Unter welchen Bedingungen Sie ${PRODUCT} weitergeben und verändern dürfen."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Section "Installieren"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT} – Anleitung.lnk" "$INSTDIR\${GUIDE}"
    WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
    WriteRegStr HKCU "${PROGID_KEY}" "" "Tessaryn-Buch"
    WriteRegStr HKCU "${PROGID_KEY}\DefaultIcon" "" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${PROGID_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
    !insertmacro OpenWith ".txt"
    !insertmacro OpenWith ".html"
    !insertmacro OpenWith ".htm"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

; Removes what was installed and nothing else; the recovery copies in the user's AppData
; are the author's books and stay.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT} – Anleitung.lnk"
    !include "${FILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    !insertmacro un.OpenWith ".txt"
    !insertmacro un.OpenWith ".html"
    !insertmacro un.OpenWith ".htm"
    DeleteRegKey HKCU "${APP_KEY}"
    DeleteRegKey HKCU "${PROGID_KEY}"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
    DetailPrint "Die Sicherungskopien bleiben in $LOCALAPPDATA\tessaryn-bucheditor\Sicherungskopien."
SectionEnd

; A running editor holds its program and DLLs: removing or replacing them then fails part-way and
; leaves a program behind. Both ask to close it first; run silently, they end with exit code 2.
!macro RefuseWhileRunning UN
Function ${UN}RefuseWhileRunning
    retry:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    IntPtrCmp $0 0 free
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} läuft noch. Schließen Sie alle seine Fenster und klicken Sie dann auf „Wiederholen“." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort
    free:
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Function .onInit
    Call RefuseWhileRunning
FunctionEnd

Function un.onInit
    Call un.RefuseWhileRunning
FunctionEnd
