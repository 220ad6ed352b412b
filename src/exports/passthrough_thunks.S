/* Exports: the counter driver's sampling-state queries, passed through.
 * Each is a bare jump to the driver's entry through the import address
 * table: no frame of its own, so every argument register, every stack
 * argument and the result reach the driver and the caller untouched,
 * whatever parameter list the driver has. A leaf without unwind data is
 * what the x64 unwinder expects of a function that leaves the stack as it
 * found it.
 *
 * passthrough_thunks.asm holds the same three thunks in MASM syntax, for a
 * build with the MSVC tools (ml64). The CMake build (MinGW-w64) assembles
 * this file only; keep the two in step. */
        .text

        .globl  Velkaron_CntGetSamplingStatus
        .def    Velkaron_CntGetSamplingStatus; .scl 2; .type 32; .endef
        .p2align 4
Velkaron_CntGetSamplingStatus:
        jmp     *__imp_CntGetSamplingStatus(%rip)

        .globl  Velkaron_CntGetSamplingCount
        .def    Velkaron_CntGetSamplingCount; .scl 2; .type 32; .endef
        .p2align 4
Velkaron_CntGetSamplingCount:
        jmp     *__imp_CntGetSamplingCount(%rip)

        .globl  Velkaron_CntGetSamplingWritePointer
        .def    Velkaron_CntGetSamplingWritePointer; .scl 2; .type 32; .endef
        .p2align 4
Velkaron_CntGetSamplingWritePointer:
        jmp     *__imp_CntGetSamplingWritePointer(%rip)
