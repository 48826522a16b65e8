; The Windows installer of Halvex VPN, made from the dist/ folder of the
; Windows build (scripts/package-windows):
;
;   makensis -DDIST=<dist folder> -DOUTFILE=<installer.exe> halvex-vpn.nsi
;
; (absolute paths: makensis works in the folder of this script)
;
; It installs dist/ into "Program Files\Halvex VPN", puts a shortcut in the
; Start menu of all users and registers the uninstaller with Windows. The
; program's manifest asks for administrator rights at every start; the
; installer asks for them too, since it writes under Program Files and HKLM.
;
; The uninstaller deletes exactly the files this installer put in place (the
; list is taken from dist/ when the installer is made), then the folders if
; they are empty: a folder the user chose keeps whatever else it holds. The
; users' profiles (HKCU\Software\Pellmoor) stay.

!ifndef DIST | OUTFILE
    !error "usage: makensis -DDIST=<dist folder> -DOUTFILE=<installer.exe> halvex-vpn.nsi"
!endif

; makensis works in this script's folder: the tree is two levels up.
!define TREE "../.."

; The version is the project's, as the program shows it in its title.
!searchparse /file "${TREE}/CMakeLists.txt" "project(halvex-vpn VERSION " VERSION " "
; Windows' four-part form: 1.3 -> 1.3.0.0
!searchparse /noerrors "${VERSION}.0.0.0" "" V1 "." V2 "." V3 "." V4 "."

!define PRODUCT "Halvex VPN"
!define PUBLISHER "Pellmoor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Unicode true
; The program is 64-bit only, and so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

; One icon with every size the tree draws, for the installer and the uninstaller.
!tempfile ICON
!system `convert "${TREE}/platform/windows/halvex-vpn-16.ico" "${TREE}/platform/windows/halvex-vpn-32.ico" "${TREE}/platform/windows/halvex-vpn-64.ico" "${TREE}/platform/windows/halvex-vpn-128.ico" "ico:${ICON}"` = 0
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

; The folders and files of dist/, as lines of the includes below (see dist-list).
!tempfile DIST_DIRS
!tempfile DIST_FILES
!system `sh dist-list "${DIST}" "${DIST_DIRS}" "${DIST_FILES}"` = 0

VIProductVersion "${V1}.${V2}.${V3}.${V4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\halvex-vpn.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
    ; The shortcut goes to every user's Start menu, like the install folder.
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

; A running halvex-vpn.exe keeps its files in use, and Windows refuses to
; replace or delete them: going on would leave old and new files mixed, or
; files without the uninstaller. Stop before anything changes.
!macro StopWhileRunning un
Function ${un}StopWhileRunning
    IfFileExists "$INSTDIR\halvex-vpn.exe" 0 free
    ClearErrors
    FileOpen $0 "$INSTDIR\halvex-vpn.exe" a
    IfErrors 0 close
    MessageBox MB_ICONSTOP "${PRODUCT} is running. Quit it, then try again." /SD IDOK
    SetErrorLevel 2
    Quit
close:
    FileClose $0
free:
FunctionEnd
!macroend
!insertmacro StopWhileRunning ""
!insertmacro StopWhileRunning "un."

!macro DistDir path
    CreateDirectory "$INSTDIR\${path}"
!macroend
!macro DistFile path source
    File "/oname=$INSTDIR\${path}" "${DIST}/${source}"
!macroend

Section "${PRODUCT}" SecProgram
    Call StopWhileRunning
    SetOutPath "$INSTDIR"
    !include "${DIST_DIRS}"
    !include "${DIST_FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\halvex-vpn.exe" "" "$INSTDIR\halvex-vpn.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvex-vpn.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize ${SecProgram} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The same list, undone: each file, then each folder once it is empty.
!macroundef DistDir
!macroundef DistFile
!macro DistDir path
    RMDir "$INSTDIR\${path}"
!macroend
!macro DistFile path source
    Delete "$INSTDIR\${path}"
!macroend

Section "Uninstall"
    Call un.StopWhileRunning
    Delete "${SHORTCUT}"
    !include "${DIST_FILES}"
    !include "${DIST_DIRS}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The scratch files have served; makensis leaves them otherwise.
!delfile "${ICON}"
!delfile "${DIST_DIRS}"
!delfile "${DIST_FILES}"
