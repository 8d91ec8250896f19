; SERTEST.COM <letter>: a serial link check for two DOSBox instances.
; Sends the letter on COM1 a few times a second and keeps what arrives;
; once eight bytes have come it goes on sending for five more seconds, so
; the other side gets its share too. After 40 seconds at most it writes what
; it got to GOT.TXT and exits.
        org 100h

COM1    equ 3F8h
TICKS   equ 46Ch            ; BIOS tick count (18.2 a second) in segment 40h

start:
        ; The letter: first non-blank byte of the command tail.
        mov si, 81h
.skip:  lodsb
        cmp al, ' '
        je .skip
        cmp al, 0Dh
        jne .have
        mov al, '?'
.have:  mov [letter], al

        ; 9600 baud, 8 bits, no parity, one stop bit; DTR and RTS on.
        mov dx, COM1 + 3
        mov al, 80h
        out dx, al
        mov dx, COM1
        mov al, 12
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 03h
        out dx, al
        mov dx, COM1 + 4
        mov al, 03h
        out dx, al

        call now
        mov [started], ax
        mov [lastsend], ax

main:
        call now
        mov bx, ax
        sub bx, [started]
        cmp bx, 40 * 18     ; overall limit
        jae finish
        cmp word [donefrom], 0
        je .notdone
        mov bx, ax
        sub bx, [donefrom]
        cmp bx, 5 * 18
        jae finish
.notdone:
        ; Send the letter every four ticks.
        mov bx, ax
        sub bx, [lastsend]
        cmp bx, 4
        jb .receive
        mov [lastsend], ax
        mov dx, COM1 + 5
.thre:  in al, dx
        test al, 20h
        jz .thre
        mov dx, COM1
        mov al, [letter]
        out dx, al
.receive:
        mov dx, COM1 + 5
        in al, dx
        test al, 01h
        jz main
        mov dx, COM1
        in al, dx
        mov bx, [count]
        cmp bx, 200
        jae main
        mov [got + bx], al
        inc bx
        mov [count], bx
        cmp bx, 8
        jne main
        call now
        mov [donefrom], ax
        jmp main

finish:
        mov ah, 3Ch
        xor cx, cx
        mov dx, fname
        int 21h
        jc .exit
        mov bx, ax
        mov ah, 40h
        mov cx, [count]
        mov dx, got
        int 21h
        mov ah, 3Eh
        int 21h
.exit:  mov ax, 4C00h
        int 21h

; ax := the low word of the BIOS tick count
now:
        push es
        mov ax, 40h
        mov es, ax
        mov ax, [es:TICKS - 400h]
        pop es
        ret

fname    db 'GOT.TXT', 0
letter   db 0
started  dw 0
lastsend dw 0
donefrom dw 0
count    dw 0
got      times 200 db 0
