; The Windows installer: per user (no administrator rights), into
; %LOCALAPPDATA%\Programs\Charvex, with a Start-menu shortcut, an uninstaller registered for
; the user, a "Start Charvex when I sign in" choice and "Run Charvex now" at the end.
; scripts/package.sh builds it with makensis and defines:
;   VERSION  the project's version (x.y.z)
;   EXE      charvex.exe
;   LOADER   WebView2Loader.dll (x64) from the WebView2 SDK
;   OUTFILE  the setup program to write
; The program is x64 only, and so is the installer (it runs where no 32-bit layer is).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!define PRODUCT "Charvex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Charvex"
; The same value as the tray menu's "Start at login": the two are one setting.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Charvex"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Charvex"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Charvex maintainers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\charvex.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Charvex now"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Charvex will be removed from your computer. Your settings and favourites (state.json, in %APPDATA%\dev.charvex.app) are kept; delete that folder yourself to remove them too."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A running copy is asked to quit (it waits for the copy to end) before its files are
; replaced or removed.
!macro QUIT_RUNNING
  IfFileExists "$INSTDIR\charvex.exe" 0 +2
    ExecWait '"$INSTDIR\charvex.exe" --quit'
!macroend

Section "Charvex" main
  SectionIn RO
  SetShellVarContext current
  !insertmacro QUIT_RUNNING
  SetOutPath "$INSTDIR"
  File "/oname=charvex.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Charvex.lnk" "$INSTDIR\charvex.exe" "" "$INSTDIR\charvex.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\charvex.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Start Charvex when I sign in" autostart
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\charvex.exe"'
SectionEnd

; Unticked: an earlier choice to start at sign-in is taken back.
Section "-unticked start at sign-in"
  SectionGetFlags ${autostart} $0
  IntOp $0 $0 & ${SF_SELECTED}
  StrCmp $0 ${SF_SELECTED} +2
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro QUIT_RUNNING
  Delete "$INSTDIR\charvex.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Charvex.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The WebView2 runtime's user data (caches); state.json lives in %APPDATA% and stays.
  RMDir /r "$LOCALAPPDATA\dev.charvex.app"
SectionEnd
