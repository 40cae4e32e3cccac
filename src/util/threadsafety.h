// Attributes for clang's thread-safety analysis (-Wthread-safety): the lock types declare
// themselves capabilities, fields name the lock that guards them, functions name the locks they
// need held or must not hold. Other compilers see empty macros. Owns no state and no lock.
#ifndef OSTRINE_THREADSAFETY_H
#define OSTRINE_THREADSAFETY_H

#if defined(__clang__)
#define OSTRINE_TSA(x) __attribute__((x))
#else
#define OSTRINE_TSA(x)
#endif

#define CAPABILITY(x) OSTRINE_TSA(capability(x))
#define LOCKABLE OSTRINE_TSA(lockable)
#define SCOPED_CAPABILITY OSTRINE_TSA(scoped_lockable)
#define GUARDED_BY(x) OSTRINE_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) OSTRINE_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) OSTRINE_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) OSTRINE_TSA(acquired_after(__VA_ARGS__))
#define EXCLUSIVE_LOCKS_REQUIRED(...) OSTRINE_TSA(exclusive_locks_required(__VA_ARGS__))
#define SHARED_LOCKS_REQUIRED(...) OSTRINE_TSA(shared_locks_required(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) OSTRINE_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) OSTRINE_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) OSTRINE_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) OSTRINE_TSA(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) OSTRINE_TSA(assert_capability(x))
#define RETURN_CAPABILITY(x) OSTRINE_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS OSTRINE_TSA(no_thread_safety_analysis)

#endif // OSTRINE_THREADSAFETY_H
