/*
 * Runs a message loop around poll. Each turn of kivsys_run_once copies the watches into a poll
 * set, waits for a descriptor, a timer or the wake eventfd, then runs posted work, descriptor
 * callbacks and due timers in that order. Watches and timers are unlocked arrays for the loop's
 * thread; other threads come in through the post queue, guarded by post_lock, and the atomic quit
 * flag, and both wake the loop. Callbacks may change watches and timers, so each one is looked up
 * again just before it is called.
 */
#define _GNU_SOURCE
#include "kivsys.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  int fd;
  int events;
  kivsys_fd_proc proc;
  void *ctx;
  uint64_t serial; /* tells a watch from a later one of the same fd */
} watch_t;

typedef struct {
  uintptr_t id;
  uint32_t interval_ms;
  uint64_t due_ms;
  kivsys_timer_proc proc;
  void *ctx;
} timer_t_;

typedef struct post_item {
  kivsys_proc proc;
  void *ctx;
  struct post_item *next;
} post_item_t;

static watch_t *watches;
static size_t watch_count, watch_capacity;
static uint64_t next_serial = 1;

static timer_t_ *timers;
static size_t timer_count, timer_capacity;
static uintptr_t next_timer_id = 1;

static pthread_mutex_t post_lock = PTHREAD_MUTEX_INITIALIZER;
static post_item_t *post_head, *post_tail;
static int wake_fd = -1;
static pthread_once_t wake_once = PTHREAD_ONCE_INIT;
static atomic_int quit_requested;

static kivsys_message_box_proc box_proc;
static void *box_ctx;

static kivsys_observer_proc observer_proc;
static void *observer_ctx;

static void observe(int kind, int entering) {
  if (observer_proc) observer_proc(observer_ctx, kind, entering);
}

static void make_wake_fd(void) { wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

/* A post may come before the loop first runs, hence the once-only creation here too. A refused
   write does no harm: the counter is then full, so the descriptor is already readable. */
static void wake(void) {
  pthread_once(&wake_once, make_wake_fd);
  if (wake_fd >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd, &one, sizeof one);
    (void)ignored;
  }
}

static uint64_t now_ms(void) {
  struct timespec ts;
  /* The monotonic clock keeps timers steady when the wall clock is changed. */
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

/* Capacity goes 16, 32, 64 and so on. When memory runs out, the old array and capacity stay valid.
   Growing may move the array, so no pointer into it may be kept across a callback. */
static int grow(void **items, size_t *capacity, size_t count, size_t size) {
  if (count < *capacity) return 0;
  size_t wanted = *capacity ? *capacity * 2 : 16;
  void *bigger = realloc(*items, wanted * size);
  if (!bigger) return -1;
  *items = bigger;
  *capacity = wanted;
  return 0;
}

static watch_t *find_watch(int fd) {
  for (size_t i = 0; i < watch_count; i++)
    if (watches[i].fd == fd) return &watches[i];
  return NULL;
}

int kivsys_watch_fd(int fd, int events, kivsys_fd_proc proc, void *ctx) {
  watch_t *w = find_watch(fd);
  if (!w) {
    if (grow((void **)&watches, &watch_capacity, watch_count, sizeof *watches)) return -1;
    w = &watches[watch_count++];
    w->fd = fd;
    /* Only a new entry gets a serial. Changing the interest of an existing watch keeps it, so
       events already collected still reach the callback. */
    w->serial = next_serial++;
  }
  w->events = events;
  w->proc = proc;
  w->ctx = ctx;
  return 0;
}

void kivsys_unwatch_fd(int fd) {
  for (size_t i = 0; i < watch_count; i++) {
    if (watches[i].fd == fd) {
      /* The last entry fills the gap; order does not matter, since watches are found by
         descriptor. */
      watches[i] = watches[--watch_count];
      return;
    }
  }
}

uintptr_t kivsys_set_timer(uint32_t interval_ms, kivsys_timer_proc proc, void *ctx) {
  if (grow((void **)&timers, &timer_capacity, timer_count, sizeof *timers)) return 0;
  if (interval_ms < 10) interval_ms = 10;
  timer_t_ *t = &timers[timer_count++];
  /* Ids count up from 1, leaving 0 to report failure. */
  t->id = next_timer_id++;
  t->interval_ms = interval_ms;
  t->due_ms = now_ms() + interval_ms;
  t->proc = proc;
  t->ctx = ctx;
  return t->id;
}

int kivsys_kill_timer(uintptr_t id) {
  for (size_t i = 0; i < timer_count; i++) {
    if (timers[i].id == id) {
      /* Closes the gap: removing index 1 of 4 moves 4 - 1 - 1 = 2 entries. */
      memmove(&timers[i], &timers[i + 1], (timer_count - i - 1) * sizeof *timers);
      timer_count--;
      return 1;
    }
  }
  return 0;
}

size_t kivsys_timer_count(void) { return timer_count; }

int kivsys_post(kivsys_proc proc, void *ctx) {
  post_item_t *item = malloc(sizeof *item);
  if (!item) return -1;
  item->proc = proc;
  item->ctx = ctx;
  item->next = NULL;
  pthread_mutex_lock(&post_lock);
  if (post_tail)
    post_tail->next = item;
  else
    post_head = item;
  post_tail = item;
  pthread_mutex_unlock(&post_lock);
  wake();
  return 0;
}

void kivsys_cancel_posts(kivsys_proc proc, kivsys_proc release) {
  post_item_t *dropped = NULL;
  pthread_mutex_lock(&post_lock);
  /* link addresses the pointer leading to the current item, so removing the head needs no special
     case. post_tail is rebuilt from the items kept: dropping A from A, B, A leaves B as both head
     and tail, and dropping everything leaves both NULL. */
  post_item_t **link = &post_head;
  post_tail = NULL;
  while (*link) {
    if ((*link)->proc == proc) {
      post_item_t *gone = *link;
      *link = gone->next;
      gone->next = dropped;
      dropped = gone;
    } else {
      post_tail = *link;
      link = &(*link)->next;
    }
  }
  pthread_mutex_unlock(&post_lock);
  /* Released outside the lock: releasing may post again. */
  while (dropped) {
    post_item_t *next = dropped->next;
    if (release) release(dropped->ctx);
    free(dropped);
    dropped = next;
  }
}

static int run_posted(void) {
  pthread_mutex_lock(&post_lock);
  /* Takes the whole list at once. Work posted by these procedures waits for the next turn, so a
     procedure that posts itself again cannot starve descriptors and timers. */
  post_item_t *item = post_head;
  post_head = post_tail = NULL;
  pthread_mutex_unlock(&post_lock);
  int ran = 0;
  while (item) {
    post_item_t *next = item->next;
    observe(KIVSYS_RUN_POSTED, 1);
    item->proc(item->ctx);
    observe(KIVSYS_RUN_POSTED, 0);
    free(item);
    item = next;
    ran++;
  }
  return ran;
}

static int run_due_timers(void) {
  int ran = 0;
  uint64_t now = now_ms();
  /* Collect the ids first: a procedure may kill or add timers. */
  size_t count = timer_count;
  /* If this allocation fails, no timer runs in this turn; they remain due for the next. */
  uintptr_t *due = count ? malloc(count * sizeof *due) : NULL;
  size_t due_count = 0;
  for (size_t i = 0; i < count && due; i++)
    if (timers[i].due_ms <= now) due[due_count++] = timers[i].id;
  for (size_t k = 0; k < due_count; k++) {
    /* Searched by id again, because an earlier procedure may have killed this timer or shifted its
       index. */
    for (size_t i = 0; i < timer_count; i++) {
      if (timers[i].id != due[k]) continue;
      /* Counted from now, not from the missed time, which merges late expiries: a 100 ms timer due
         at 1000 but reached at 1350 runs once and is next due at 1450. It is set before the call,
         since the procedure may move or remove the entry. */
      timers[i].due_ms = now_ms() + timers[i].interval_ms;
      kivsys_timer_proc proc = timers[i].proc;
      void *ctx = timers[i].ctx;
      observe(KIVSYS_RUN_TIMER, 1);
      proc(ctx, due[k]);
      observe(KIVSYS_RUN_TIMER, 0);
      ran++;
      break;
    }
  }
  free(due);
  return ran;
}

/* A negative timeout sets no limit, so the earliest timer decides. With a timeout of 50 ms, a
   timer due in 30 gives 30, one due in 200 gives 50, and an overdue one gives 0. */
static int poll_timeout(int timeout_ms) {
  if (timer_count == 0) return timeout_ms;
  uint64_t now = now_ms(), earliest = timers[0].due_ms;
  for (size_t i = 1; i < timer_count; i++)
    if (timers[i].due_ms < earliest) earliest = timers[i].due_ms;
  int64_t wait = earliest > now ? (int64_t)(earliest - now) : 0;
  if (timeout_ms >= 0 && timeout_ms < wait) return timeout_ms;
  return (int)wait;
}

int kivsys_run_once(int timeout_ms) {
  pthread_once(&wake_once, make_wake_fd);
  size_t count = watch_count;
  /* Slot 0 belongs to the wake descriptor, so watch i sits at i + 1 in both arrays. */
  struct pollfd *fds = calloc(count + 1, sizeof *fds);
  uint64_t *serials = calloc(count + 1, sizeof *serials);
  if (!fds || !serials) {
    free(fds);
    free(serials);
    return -1;
  }
  fds[0].fd = wake_fd;
  fds[0].events = POLLIN;
  for (size_t i = 0; i < count; i++) {
    fds[i + 1].fd = watches[i].fd;
    fds[i + 1].events = (short)(((watches[i].events & KIVSYS_READ) ? POLLIN : 0) |
                                ((watches[i].events & KIVSYS_WRITE) ? POLLOUT : 0));
    serials[i + 1] = watches[i].serial;
  }
  pthread_mutex_lock(&post_lock);
  int have_posted = post_head != NULL;
  pthread_mutex_unlock(&post_lock);
  /* With work already queued, poll only collects ready descriptors and does not sleep. */
  int wait = have_posted ? 0 : poll_timeout(timeout_ms);
  int ready = poll(fds, (nfds_t)(count + 1), wait);
  int ran = 0;
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    uint64_t drained;
    /* Emptied before the queue is taken: a post arriving after that makes the descriptor readable
       again, so the next poll cannot sleep through it. */
    while (read(wake_fd, &drained, sizeof drained) > 0) {
    }
  }
  ran += run_posted();
  for (size_t i = 1; ready > 0 && i <= count; i++) {
    if (!fds[i].revents) continue;
    watch_t *w = find_watch(fds[i].fd);
    /* The serial catches a descriptor closed and watched again under the same number by an earlier
       callback; these events belong to the old watch. */
    if (!w || w->serial != serials[i]) continue; /* unwatched or replaced meanwhile */
    int events = ((fds[i].revents & POLLIN) ? KIVSYS_READ : 0) |
                 ((fds[i].revents & POLLOUT) ? KIVSYS_WRITE : 0) |
                 ((fds[i].revents & (POLLERR | POLLNVAL)) ? KIVSYS_ERROR : 0) |
                 ((fds[i].revents & POLLHUP) ? KIVSYS_HANGUP : 0);
    observe(KIVSYS_RUN_FD, 1);
    w->proc(w->ctx, fds[i].fd, events);
    observe(KIVSYS_RUN_FD, 0);
    ran++;
  }
  free(fds);
  free(serials);
  ran += run_due_timers();
  return ran;
}

void kivsys_set_observer(kivsys_observer_proc proc, void *ctx) {
  observer_proc = proc;
  observer_ctx = ctx;
}

/* The exchange consumes the request, so a quit made before the loop starts ends it at once, and
   the loop can be run again later. */
void kivsys_run(void) {
  while (!atomic_exchange(&quit_requested, 0)) kivsys_run_once(-1);
}

void kivsys_quit(void) {
  /* Stored before the wake, so that the woken loop finds the flag set. */
  atomic_store(&quit_requested, 1);
  wake();
}

int kivsys_message_box(const char *caption, const char *text, unsigned type) {
  if (box_proc) return box_proc(box_ctx, caption, text, type);
  fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  return 1;
}

void kivsys_set_message_box_handler(kivsys_message_box_proc proc, void *ctx) {
  box_proc = proc;
  box_ctx = ctx;
}
