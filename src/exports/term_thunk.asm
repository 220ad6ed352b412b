; Export: Velkaron_Term. The same thunk as term_thunk.S, in MASM syntax for
; a build with the MSVC tools (ml64). The CMake build (MinGW-w64) does not
; assemble this file; keep the two in step.
; The release itself is VelkaronReleaseForTerm; a module reference it hands
; back is given back by a jump to VelkaronModuleUnload (which answers 0), as
; it may be the module's last and nothing may return into the module after it.

EXTERN VelkaronReleaseForTerm:PROC
EXTERN VelkaronModuleUnload:QWORD

_TEXT SEGMENT

ALIGN 16
Velkaron_Term PROC PUBLIC FRAME
        sub     rsp, 40
        .allocstack 40
        .endprolog
        call    VelkaronReleaseForTerm
        mov     rcx, rax
        xor     eax, eax
        test    rcx, rcx
        jnz     GiveBack
        add     rsp, 40
        ret
GiveBack:
        add     rsp, 40
        jmp     QWORD PTR [VelkaronModuleUnload]
Velkaron_Term ENDP

_TEXT ENDS

END
