// The thread sanitizer's built-in suppressions for programs that use Berkeley DB. Defines a
// function: include it in exactly one file of a program (the wallet test support's
// walletdir_fixture.cpp, or a program's main file when it does not link that one).
#ifndef OSTRINE_TEST_SUPPORT_TSANSUPPRESS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_TSANSUPPRESS_FIXTURE_H

#if defined(__SANITIZE_THREAD__)
// Berkeley DB takes its own region mutexes in orders that the sanitizer, which cannot see the
// library's latching protocol, reports as inversions even within one thread.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:libdb_cxx-5.3.so\n";
}
#endif

#endif // OSTRINE_TEST_SUPPORT_TSANSUPPRESS_FIXTURE_H
