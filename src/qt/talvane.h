// The body of the ostrine-qt program: toolkit set-up, the hand-over to a running instance, the
// data directory and configuration file, the settings store, translations, the uiInterface
// handlers, the splash screen, the node's start-up (AppInit2), the main window with its models,
// the event loop and the ordered teardown with Shutdown. The program's main sets the file mask
// and calls it; tests run it in a forked child.
//
// GUI thread only: it runs in the process's first thread and returns the exit code. Its state
// (the window and splash pointers the handlers read) lives in talvane.cpp and is touched only
// from that thread; core threads reach the window only through queued calls.
#ifndef OSTRINE_QT_TALVANE_H
#define OSTRINE_QT_TALVANE_H

// 0 after a normal end or a hand-over of the command line; 1 after a missing data directory, a
// configuration file the reader refuses, the help text, a failed start-up or a runaway exception.
int TalvaneMain(int argc, char* argv[]);

#endif // OSTRINE_QT_TALVANE_H
