@echo off
rem Installs jx for cmd.exe from the folder this script is in, where jx.exe lies beside it:
rem   install.cmd           into %LOCALAPPDATA%\Programs\jx
rem   install.cmd FOLDER    into FOLDER
rem   install.cmd /u [FOLDER]   removes what it made there: jx.exe, cmd\jx.cmd and the PATH entry
rem                             (the list, jx.dat, and the skip list are the user's and stay)
rem .EXE comes before .CMD in PATHEXT, so jx.exe and its list (jx.dat) live in a folder of their
rem own that is not on PATH, and the folder on PATH (FOLDER\cmd) holds only jx.cmd, which calls
rem jx.exe by its full path and changes cmd's directory. Run it again after moving the folder.
setlocal DisableDelayedExpansion
set "uninstall="
if /i "%~1"=="/u" (set "uninstall=1" & shift)
set "app=%LOCALAPPDATA%\Programs\jx"
if not "%~1"=="" set "app=%~f1"
set "bin=%app%\cmd"
if defined uninstall goto :uninstall
if not exist "%~dp0jx.exe" (echo install: no jx.exe beside this script 1>&2 & exit /b 1)
mkdir "%bin%" 2>nul
if not exist "%bin%\" (echo install: cannot make "%bin%" 1>&2 & exit /b 1)
if /i not "%~dp0jx.exe"=="%app%\jx.exe" copy /y "%~dp0jx.exe" "%app%\jx.exe" >nul
if not exist "%app%\jx.exe" (echo install: cannot copy jx.exe to "%app%" 1>&2 & exit /b 1)
"%app%\jx.exe" --init cmd > "%bin%\jx.cmd"
if errorlevel 1 (echo install: cannot write "%bin%\jx.cmd" 1>&2 & exit /b 1)
rem The folder goes first on the user's own PATH in the registry. Not setx /path: it cuts the value
rem at 1024 characters and copies the machine's PATH into the user's. setx of a name of its own
rem (removed at once) tells the open programs that the environment changed, so that consoles
rem started from now on see the new PATH.
set "userpath="
for /f "tokens=2,*" %%a in ('reg query HKCU\Environment /v Path 2^>nul ^| find "REG_"') do set "userpath=%%b"
set "newpath=%bin%"
if defined userpath set "newpath=%bin%;%userpath%"
echo ";%userpath%;" | find /i ";%bin%;" >nul
if errorlevel 1 (
    reg add HKCU\Environment /v Path /t REG_EXPAND_SZ /d "%newpath%" /f >nul
    setx JX_INSTALL_NOTICE 1 >nul
    reg delete HKCU\Environment /v JX_INSTALL_NOTICE /f >nul 2>nul
)
echo jx is installed in "%app%". In the root of each drive or tree you use, run "jx /r"; then
echo "jx NAME" changes to the known directory whose last name begins with NAME.
rem This console can use it at once.
endlocal & set "PATH=%bin%;%PATH%" & exit /b 0

:uninstall
del /f /q "%bin%\jx.cmd" 2>nul
rd "%bin%" 2>nul
del /f /q "%app%\jx.exe" 2>nul
if exist "%app%\jx.exe" (echo install: cannot remove "%app%\jx.exe" 1>&2 & exit /b 1)
rem The folder's entry goes from the user's PATH, wherever it stands in it, in any case.
set "userpath="
for /f "tokens=2,*" %%a in ('reg query HKCU\Environment /v Path 2^>nul ^| find "REG_"') do set "userpath=%%b"
set "newpath=;%userpath%;"
rem Each pass takes every other one of entries side by side.
:strip
set "oldpath=%newpath%"
call set "newpath=%%newpath:;%bin%;=;%%"
call set "newpath=%%newpath:;%bin%\;=;%%"
if not "%oldpath%"=="%newpath%" goto :strip
if "%newpath%"==";;" set "newpath=;"
set "newpath=%newpath:~1,-1%"
if not ";%userpath%;"==";%newpath%;" (
    if defined newpath (reg add HKCU\Environment /v Path /t REG_EXPAND_SZ /d "%newpath%" /f >nul) else reg delete HKCU\Environment /v Path /f >nul 2>nul
    setx JX_INSTALL_NOTICE 1 >nul
    reg delete HKCU\Environment /v JX_INSTALL_NOTICE /f >nul 2>nul
)
rd "%app%" 2>nul
if exist "%app%\" (echo jx is removed; "%app%" stays, with the list and what else is there.) else echo jx is removed.
endlocal & call set "PATH=%%PATH:%bin%;=%%" & exit /b 0
