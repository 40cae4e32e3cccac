// Default handlers for the user-interface signals that return a value, connected once for
// every test program: a signal with a return value and no handler throws when raised.
#ifndef OSTRINE_TEST_SUPPORT_UIHANDLERS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_UIHANDLERS_FIXTURE_H

// Connects, once per process, handlers that behave like the program before its main window
// exists: ThreadSafeMessageBox writes caption and message to stderr and answers false;
// ThreadSafeAskFee answers false. Translate and the notifications get no handler, so _()
// returns its text unchanged. A test that connects its own handler later overrides the answer
// (the last handler's answer wins) for as long as that connection lives.
void ConnectDefaultUIHandlers();

#endif // OSTRINE_TEST_SUPPORT_UIHANDLERS_FIXTURE_H
