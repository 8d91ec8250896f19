@echo off
rem Looks for the other players over IPX and notes what it found.
ipxnet ping > IPXPING.TXT
exit
