; Exports: the counter driver's sampling-state queries, passed through.
; The same three thunks as passthrough_thunks.S, in MASM syntax for a build
; with the MSVC tools (ml64). The CMake build (MinGW-w64) does not assemble
; this file; keep the two in step.
; Each is a bare jump through the import address table, so every argument
; and the result pass untouched whatever the driver's parameter list is.

EXTERN __imp_CntGetSamplingStatus:QWORD
EXTERN __imp_CntGetSamplingCount:QWORD
EXTERN __imp_CntGetSamplingWritePointer:QWORD

_TEXT SEGMENT

ALIGN 16
Velkaron_CntGetSamplingStatus PROC PUBLIC
        jmp     QWORD PTR [__imp_CntGetSamplingStatus]
Velkaron_CntGetSamplingStatus ENDP

ALIGN 16
Velkaron_CntGetSamplingCount PROC PUBLIC
        jmp     QWORD PTR [__imp_CntGetSamplingCount]
Velkaron_CntGetSamplingCount ENDP

ALIGN 16
Velkaron_CntGetSamplingWritePointer PROC PUBLIC
        jmp     QWORD PTR [__imp_CntGetSamplingWritePointer]
Velkaron_CntGetSamplingWritePointer ENDP

_TEXT ENDS

END
