// The sanitizers' default options, linked into every executable of a
// sanitized build (ZELVO_SANITIZE), so that a test binary run by CTest, by
// hand or from a script finds the suppression files in this folder. The
// environment's ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS
// still add to them or override them.

#ifndef ZELVO_SANITIZER_FOLDER
#error "ZELVO_SANITIZER_FOLDER names the folder of the suppression files"
#endif

#define ZELVO_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char*

#if defined(ZELVO_SANITIZE_ADDRESS)
ZELVO_SANITIZER_HOOK __asan_default_options()
{
    return "detect_stack_use_after_return=1:strict_init_order=1";
}
ZELVO_SANITIZER_HOOK __lsan_default_options()
{
    return "suppressions=" ZELVO_SANITIZER_FOLDER "/lsan.supp";
}
ZELVO_SANITIZER_HOOK __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
#elif defined(ZELVO_SANITIZE_THREAD)
ZELVO_SANITIZER_HOOK __tsan_default_options()
{
    return "suppressions=" ZELVO_SANITIZER_FOLDER "/tsan.supp:second_deadlock_stack=1";
}
#endif
