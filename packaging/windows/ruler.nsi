; The per-user installer: no administrator needed, the program under the
; user's own programs folder, a Start-menu shortcut, and an uninstaller that
; leaves the user's settings unless asked (/REMOVESETTINGS, or the box on its
; components page).
;
;   makensis -DVERSION=1.0.0 -DEXE=path\ruler.exe -DREADME=path\README.txt -DLICENSE=path\LICENSE.txt
;            -DICON=path\ruler.ico -DSIDE=path\side.bmp -DOUTFILE=setup.exe ruler.nsi
;
; It shows the ruler's icon and name (not the installer toolkit's), and its
; last page offers to start the ruler. Its pages are in English or Russian,
; as the user's Windows is (the toolkit's own texts, and ours below).
; 64-bit, as the program is (and as a 64-bit-only Wine runs it).
Target amd64-unicode
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruler"

Name "Ruler"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Ruler"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Ruler"
VIAddVersionKey "FileDescription" "Ruler installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the Ruler authors, MIT licence"
BrandingText "Ruler ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDE}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\ruler.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunRuler)"

; Each page says the window's title itself: the pages' own subcaptions, which
; the toolkit adds to it, are a single space.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW Titled
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW Titled
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW Titled
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.Titled
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ComponentsShown
!insertmacro MUI_UNPAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.Titled
!insertmacro MUI_UNPAGE_INSTFILES
; Once the removal is done the toolkit titles the window again with its
; subcaption's space ("Ruler Uninstall "); a last page of our own sets it right.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.Titled
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString SetupTitle ${LANG_ENGLISH} "Ruler Setup"
LangString SetupTitle ${LANG_RUSSIAN} "Установка Ruler"
LangString UninstallTitle ${LANG_ENGLISH} "Ruler Uninstall"
LangString UninstallTitle ${LANG_RUSSIAN} "Удаление Ruler"
LangString RunRuler ${LANG_ENGLISH} "Run Ruler"
LangString RunRuler ${LANG_RUSSIAN} "Запустить линейку"
LangString RemoveSettings ${LANG_ENGLISH} "Remove my settings"
LangString RemoveSettings ${LANG_RUSSIAN} "Удалить мои настройки"
LangString ProgramText ${LANG_ENGLISH} "The program, its Start-menu shortcut and its entry among the installed programs."
LangString ProgramText ${LANG_RUSSIAN} "Программа, её ярлык в меню «Пуск» и её запись в списке установленных программ."
LangString SettingsText ${LANG_ENGLISH} "Also the ruler's saved place, length, colours and calibrations (ruler.ini), here and in your own settings folder. Left unticked, a later install starts as you left it."
LangString SettingsText ${LANG_RUSSIAN} "Также сохранённые положение, длина, цвета и калибровки линейки (ruler.ini) — здесь и в вашей папке настроек. Если не отмечать, после новой установки линейка откроется такой, какой вы её оставили."

Function Titled
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(SetupTitle)"
FunctionEnd

Function un.Titled
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(UninstallTitle)"
FunctionEnd

; Removing files takes no space: the page says nothing about space.
Function un.ComponentsShown
  Call un.Titled
  ShowWindow $mui.ComponentsPage.SpaceRequired ${SW_HIDE}
FunctionEnd

; After the install or the removal the toolkit sets the title again.
Function .onInstSuccess
  Call Titled
FunctionEnd

Function un.onUninstSuccess
  Call un.Titled
FunctionEnd

Section "Ruler"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=ruler.exe" "${EXE}"
  File "/oname=README.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\Ruler.lnk" "$INSTDIR\ruler.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Ruler"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ruler.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.Ruler" SecProgram
  SectionIn RO
  SetShellVarContext current
  Delete "$INSTDIR\ruler.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Ruler.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless asked for: the settings beside the program and in the user's folder.
Section /o "un.$(RemoveSettings)" SecSettings
  SetShellVarContext current
  Delete "$INSTDIR\ruler.ini"
  Delete "$APPDATA\Ruler\ruler.ini"
  RMDir "$APPDATA\Ruler"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(ProgramText)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSettings} "$(SettingsText)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Section "-un.Folder"
  RMDir "$INSTDIR"  ; only when nothing of the user's is left in it
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
