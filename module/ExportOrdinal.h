// Export by ordinal: the one place where the two targets differ at the module
// boundary. Windows takes ordinals from pomrel.def; Linux defines the ordinal
// symbol of the platform layer (see ordinal.h) as an alias of the entry.
//
// POMREL_MODULE_FORWARD makes an ordinal go to another library's entry, so
// that the host's call reaches it with whatever the host passed: a forwarder
// in pomrel.def on Windows; on Linux (x86-64) a jump to the address that
// pfnTarget() gave when the module was loaded, as Windows binds a module's
// imports when it loads the module.
#pragma once

#ifdef _WIN32
#define POMREL_MODULE_ORDINAL(n, function) \
    static_assert(n > 0, "ordinal " #n " of " #function " is in pomrel.def")
#define POMREL_MODULE_FORWARD(n, pfnTarget) static_assert(n > 0, "ordinal " #n " is forwarded in pomrel.def")
#else
#include <ordinal.h>
#define POMREL_MODULE_ORDINAL(n, function) POMREL_EXPORT_ORDINAL(n, function)
#if !defined(__x86_64__)
#error "the forwarding jump is written for x86-64"
#endif
// clang-format off
#define POMREL_MODULE_FORWARD(n, pfnTarget)                                                       \
    extern "C" {                                                                                  \
    __attribute__((visibility("hidden"))) void (*PomrelForwardTarget##n)() = nullptr;            \
    }                                                                                             \
    __attribute__((constructor)) static void PomrelBindForward##n() {                            \
        PomrelForwardTarget##n = reinterpret_cast<void (*)()>(pfnTarget());                       \
    }                                                                                             \
    __asm__(".text\n"                                                                             \
            ".globl " POMREL_ORDINAL_PREFIX #n "\n"                                               \
            ".type " POMREL_ORDINAL_PREFIX #n ", @function\n"                                     \
            POMREL_ORDINAL_PREFIX #n ":\n"                                                        \
            "    endbr64\n"                                                                       \
            "    jmp *PomrelForwardTarget" #n "(%rip)\n"                                          \
            ".size " POMREL_ORDINAL_PREFIX #n ", .-" POMREL_ORDINAL_PREFIX #n "\n")
// clang-format on
#endif
