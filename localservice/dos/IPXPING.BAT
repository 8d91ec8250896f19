@echo off
rem Looks for the other players over IPX for about half a minute and notes
rem every answer in IPXPING.TXT ("Response from ...").
echo IPX Ping > IPXPING.TXT
set ROUNDS=
:ping
ipxnet ping >> IPXPING.TXT
set ROUNDS=%ROUNDS%x
if "%ROUNDS%"=="xxxxxxxxxxxxxxxxxxxx" goto done
goto ping
:done
set ROUNDS=
exit
