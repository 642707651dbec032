; The Windows installer of the KV27 tool, made by scripts/windows/package.sh:
;   makensis -DVERSION=1.1 -DSTAGE=<the unpacked zip's folder> -DOUTFILE=<setup.exe>
;            -DPRODUCT_EN=... -DPRODUCT_ZH=... -DMAKER_URL=... -DPUBLISHER=...
;            -DCOPYRIGHT=... -DICON=<the programs' .ico> kv27.nsi
; It shows the licence the programs come under (COPYING.txt: the GNU GPL 3,
; after a word on it, the source offer and that there is no warranty), then
; installs the zip's folder for all users, with Start-menu and desktop
; shortcuts of the window and of its manual, and an uninstaller that
; removes every file, link and registry entry it made (the operator's
; settings stay). It runs on 64-bit Windows 10 or later, as Qt 6 does. The
; zip's top level is bin\, share\, doc\, licenses\, README.txt, COPYING.txt
; and LICENSE.txt; the uninstaller names them. /S installs and uninstalls
; without a question.
; A 64-bit installer, as the programs are: it runs where they run (and in a
; 64-bit wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include "MUI2.nsh"
!include "x64.nsh"
!include "WinVer.nsh"

; The product's icon, the programs' own, for the installer and uninstaller.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kv27"

Name "${PRODUCT_EN} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KV27"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_EN} ${VERSION}"

; The About box of the file: its name, version and maker.
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_EN}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_EN} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}; as a whole under the GNU GPL 3"

!define MUI_ABORTWARNING
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT_EN} ${VERSION}, for 64-bit Windows 10 or 11, comes under the GNU General Public License, version 3:"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\COPYING.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT_EN} needs 64-bit Windows 10 or later." /SD IDOK
    Abort
  ${EndIf}
  ; Qt 6 runs on no older Windows.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_ICONSTOP "${PRODUCT_EN} needs Windows 10 or later." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "kv27"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Links for every user.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\KV27"
  CreateShortcut "$SMPROGRAMS\KV27\${PRODUCT_EN}.lnk" "$INSTDIR\bin\kv27.exe"
  CreateShortcut "$SMPROGRAMS\KV27\Manual (kv27).lnk" "$INSTDIR\doc\kv27.html"
  CreateShortcut "$SMPROGRAMS\KV27\Manual (kv27ctl).lnk" "$INSTDIR\doc\kv27ctl.html"
  CreateShortcut "$SMPROGRAMS\KV27\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  CreateShortcut "$DESKTOP\${PRODUCT_EN}.lnk" "$INSTDIR\bin\kv27.exe"

  ; What Windows shows under "Apps" (its About: name, version, maker).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_EN}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${MAKER_URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\kv27.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$DESKTOP\${PRODUCT_EN}.lnk"
  RMDir /r "$SMPROGRAMS\KV27"
  ; What the installer put there; the folder itself when that leaves it
  ; empty (a folder chosen with other files in it keeps them).
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\share"
  RMDir /r "$INSTDIR\doc"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\COPYING.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
