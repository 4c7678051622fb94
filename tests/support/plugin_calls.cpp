/*
 * Loads the module with the host's loader and calls functions through an assembly thunk that
 * records how they left the stack and registers. CallCdecl hands the thunk its arguments and a
 * CallReport, then turns the differences it finds into text. The thunk writes the report by byte
 * offset and repeats the sentinel values as literals, so the order of CallReport's fields, the
 * Sentinel constants and the assembly must change together.
 */
#include "tests/support/plugin_calls.h"

#include "tools/common/paths.h"
#include "tools/common/text.h"
#include "tools/host/load_error.h"
#include "tools/host/plugin_loader.h"

std::wstring ModulePath()
{
    return BesideProgram(ModuleFileNameW);
}

std::string LoadModule(Plugin& plugin, std::wstring const& path)
{
    LoadReport const report = LoadPlugin(path, plugin);
    return report.outcome == LoadOutcome::Loaded ? std::string() : DescribeLoadFailure(Utf8(path), report);
}

std::string CallCdecl(void const* function, std::initializer_list<DWORD> args, DWORD& result)
{
    CallReport report{};
    // The thunk pushes from the last argument down, so two arguments go as args[1], then args[0].
    // An empty list pushes nothing.
    CallChecked(function, args.begin(), static_cast<DWORD>(args.size()), &report);
    result = report.result;
    std::string problems;
    // A cdecl callee returns with the arguments still on the stack, so both values agree. One that
    // removed two arguments itself would be reported as moving it by 8 bytes.
    if (report.espAfterCall != report.espBeforeCall) {
        problems += "the callee moved the stack pointer by " +
                    std::to_string(static_cast<long>(report.espAfterCall - report.espBeforeCall)) +
                    " bytes instead of leaving the arguments to the caller; ";
    }
    struct {
        char const* name;
        DWORD kept;
        DWORD sentinel;
    } const registers[] = {{"EBX", report.ebx, SentinelEbx},
                           {"ESI", report.esi, SentinelEsi},
                           {"EDI", report.edi, SentinelEdi},
                           {"EBP", report.ebp, SentinelEbp}};
    // A register that no longer holds its sentinel was used by the callee without being restored.
    for (auto const& r : registers) {
        if (r.kept != r.sentinel) {
            problems += std::string(r.name) + " changed from " + Hex(r.sentinel, 8) + " to " + Hex(r.kept, 8) + "; ";
        }
    }
    return problems;
}

// void CallChecked(void const* function, DWORD const* args, DWORD count, CallReport* report)
// The callee-saved registers hold sentinels during the call, so the report
// pointer and our own stack pointer wait in memory meanwhile.
__asm__(R"(
    .data
    .balign 4
CallCheckedReport: .long 0
CallCheckedStack:  .long 0
    .text
    .globl _CallChecked
_CallChecked:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ecx
    movl 28(%esp), %edx
    movl 32(%esp), %ebx
    movl %ebx, CallCheckedReport
    movl %esp, CallCheckedStack
1:  testl %edx, %edx
    jz 2f
    pushl -4(%ecx,%edx,4)
    decl %edx
    jmp 1b
2:  movl %esp, 0(%ebx)
    movl $0x1B1B1B1B, %ebx
    movl $0x5E5E5E5E, %esi
    movl $0xD1D1D1D1, %edi
    movl $0xBBBBBBBB, %ebp
    call *%eax
    movl CallCheckedReport, %ecx
    movl %esp, 4(%ecx)
    movl %ebx, 8(%ecx)
    movl %esi, 12(%ecx)
    movl %edi, 16(%ecx)
    movl %ebp, 20(%ecx)
    movl %eax, 24(%ecx)
    movl CallCheckedStack, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
