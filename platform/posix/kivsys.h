/* The thread's message loop and message box, shared by the host and the plug-in on POSIX systems,
 * the way both share user32 on Windows. Plain C so that no C++ type crosses between modules.
 *
 * Threading: everything runs on the thread that calls kivsys_run/kivsys_run_once (the main thread),
 * except kivsys_post and kivsys_quit, which any thread may call. */
#ifndef KIVSYS_H
#define KIVSYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KIVSYS_API __attribute__((visibility("default")))
#else
#define KIVSYS_API
#endif

enum { KIVSYS_READ = 1, KIVSYS_WRITE = 2, KIVSYS_ERROR = 4, KIVSYS_HANGUP = 8 };

typedef void (*kivsys_fd_proc)(void *ctx, int fd, int events);
typedef void (*kivsys_proc)(void *ctx);
typedef void (*kivsys_timer_proc)(void *ctx, uintptr_t id);
typedef int (*kivsys_message_box_proc)(void *ctx, const char *caption, const char *text, unsigned type);

/* What the loop is about to run or has just run, for an observer that times them. */
enum { KIVSYS_RUN_FD = 1, KIVSYS_RUN_TIMER = 2, KIVSYS_RUN_POSTED = 3 };
typedef void (*kivsys_observer_proc)(void *ctx, int kind, int entering);

/* Watches fd for the given KIVSYS_READ/KIVSYS_WRITE interest, replacing an earlier watch of the
 * same fd. proc gets the ready events (KIVSYS_ERROR and KIVSYS_HANGUP are always reported).
 * Returns 0, or -1 when out of memory. */
KIVSYS_API int kivsys_watch_fd(int fd, int events, kivsys_fd_proc proc, void *ctx);
/* Stops watching fd; events already collected for it are dropped. */
KIVSYS_API void kivsys_unwatch_fd(int fd);

/* A periodic thread timer, like SetTimer without a window: returns a new non-zero id (0 when out
 * of memory). Expiries that fall due while the loop is busy are merged into one. Intervals below
 * 10 ms count as 10 ms. */
KIVSYS_API uintptr_t kivsys_set_timer(uint32_t interval_ms, kivsys_timer_proc proc, void *ctx);
/* Like KillTimer: 1 when the id named a running timer, else 0. */
KIVSYS_API int kivsys_kill_timer(uintptr_t id);

/* How many timers are running (for diagnostics and tests). */
KIVSYS_API size_t kivsys_timer_count(void);

/* Queues proc(ctx) to run on the main thread; safe from any thread. 0, or -1 when out of memory. */
KIVSYS_API int kivsys_post(kivsys_proc proc, void *ctx);

/* Drops every queued item whose procedure is proc (a module that unloads takes its work back),
 * handing each one's ctx to release, when that is not NULL, so that its owner can free it. */
KIVSYS_API void kivsys_cancel_posts(kivsys_proc proc, kivsys_proc release);

/* Waits at most timeout_ms (-1: without limit) for posted work, socket events or timers, runs
 * what is ready and returns how many callbacks ran. */
KIVSYS_API int kivsys_run_once(int timeout_ms);
/* Calls proc(ctx, kind, 1) before and proc(ctx, kind, 0) after every callback the loop runs (NULL:
 * none), so that a host can time how long each holds the thread. */
KIVSYS_API void kivsys_set_observer(kivsys_observer_proc proc, void *ctx);

/* Runs the loop until kivsys_quit. */
KIVSYS_API void kivsys_run(void);
KIVSYS_API void kivsys_quit(void);

/* A message box: caption and text in UTF-8, type as MessageBox's uType. The host may install a
 * handler (a console prompt, a recorder in tests); without one the text goes to stderr. Returns
 * the handler's answer (1, IDOK, without one). */
KIVSYS_API int kivsys_message_box(const char *caption, const char *text, unsigned type);
KIVSYS_API void kivsys_set_message_box_handler(kivsys_message_box_proc proc, void *ctx);

#ifdef __cplusplus
}
#endif

#endif
