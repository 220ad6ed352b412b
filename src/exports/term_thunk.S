/* Export: Velkaron_Term. The release itself is VelkaronReleaseForTerm; when
 * it hands back the module reference the board windows kept, that reference
 * is given back by a jump, not a call, to VelkaronModuleUnload (which answers
 * 0): it may be the module's last, and then nothing may return into this
 * module after it. The answer is 0 either way.
 *
 * term_thunk.asm holds the same thunk in MASM syntax, for a build with the
 * MSVC tools (ml64). The CMake build (MinGW-w64) assembles this file only;
 * keep the two in step. */
        .text

        .globl  Velkaron_Term
        .def    Velkaron_Term; .scl 2; .type 32; .endef
        .p2align 4
        .seh_proc Velkaron_Term
Velkaron_Term:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        call    VelkaronReleaseForTerm
        movq    %rax, %rcx
        xorl    %eax, %eax
        testq   %rcx, %rcx
        jnz     1f
        addq    $40, %rsp
        ret
1:
        addq    $40, %rsp
        jmp     *VelkaronModuleUnload(%rip)
        .seh_endproc
