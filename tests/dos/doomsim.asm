; DOOMSIM.COM: lays out, step by step, the memory the Doom statistics
; drivers read (Ultimate Doom's offsets from the program's memory control
; block): a two-player deathmatch level in which the player in slot 1 frags
; with the pistol, then with the shotgun, and the level ends. Each write is
; a BIOS extended-memory copy (INT 15h, AH=87h), as the offsets lie above
; the first megabyte.
        org 100h

%define END_MARK  0FFFFFFFEh
%define WAIT_MARK 0FFFFFFFFh

%macro PUT 2+
        dd %1
        dw %%e - %%s
%%s:    %2
%%e:
%endmacro
%macro WAIT 1
        dd WAIT_MARK
        dw %1
%endmacro

MAP      equ 2575432
HEALTH   equ 2573740
FRAGS    equ 2573956
BULLETS  equ 2573024
WEAPON   equ 2573384
PINDEX   equ 2270784
PFRAGS1  equ 2269500
PFRAGS2  equ 2269500 + 280
PINGAME  equ 2270524
GSTATE   equ 2270808
GMAP     equ 2270796

start:
        ; The block's linear address: the segment before the PSP.
        mov ax, cs
        dec ax
        mov dx, 16
        mul dx
        mov [base], ax
        mov [base + 2], dx
        mov si, script

next:
        mov ax, [si]
        mov dx, [si + 2]
        mov cx, [si + 4]
        add si, 6
        cmp dx, 0FFFFh
        jne .put
        cmp ax, 0FFFEh
        je done
        ; WAIT: cx ticks.
        call now
        mov bx, ax
.w:     call now
        sub ax, bx
        cmp ax, cx
        jb .w
        jmp next
.put:
        ; destination: base + offset
        add ax, [base]
        adc dx, [base + 2]
        mov [gdt + 1Ah], ax
        mov [gdt + 1Ch], dl
        mov [gdt + 1Eh], dh
        ; source: cs * 16 + si
        push dx
        push cx
        mov ax, cs
        mov dx, 16
        mul dx
        add ax, si
        adc dx, 0
        mov [gdt + 12h], ax
        mov [gdt + 14h], dl
        mov [gdt + 16h], dh
        pop cx
        pop dx
        push si
        push cx
        push cs
        pop es
        mov si, gdt
        shr cx, 1
        mov ah, 87h
        int 15h
        pop cx
        pop si
        add si, cx
        jmp next

done:
        mov ax, 4C00h
        int 21h

now:
        push es
        mov ax, 40h
        mov es, ax
        mov ax, [es:6Ch]
        pop es
        ret

base    dd 0
; Six descriptors: two empty, source, destination, two for the BIOS.
gdt:
        times 16 db 0
        dw 0FFFFh, 0
        db 0, 93h
        dw 0
        dw 0FFFFh, 0
        db 0, 93h
        dw 0
        times 16 db 0

script:
        WAIT 36
        ; A level with a living player in slot 1 of two; the name comes last.
        PUT GMAP,    dw 1
        PUT HEALTH,  dw 100
        PUT BULLETS, dw 50
        PUT WEAPON,  dw 1
        PUT GSTATE,  dw 0
        PUT PINDEX,  dw 0
        PUT PINGAME, dd 1, 1, 0, 0
        PUT MAP,     db 'E1M1', 0, 0
        WAIT 18
        ; A frag with the pistol.
        PUT PFRAGS1, dd 0, 1, 0, 0
        PUT FRAGS,   dw 1
        WAIT 18
        ; Two more with the shotgun; the other player frags once.
        PUT WEAPON,  dw 2
        WAIT 9
        PUT PFRAGS1, dd 0, 3, 0, 0
        PUT PFRAGS2, dd 1, 0, 0, 0
        PUT FRAGS,   dw 3
        WAIT 18
        ; The level ends.
        PUT GSTATE,  dw 1
        WAIT 36
        dd END_MARK
        dw 0
