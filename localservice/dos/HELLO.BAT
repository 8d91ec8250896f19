@echo off
echo Hello from the local service's world > HELLO.TXT
exit
