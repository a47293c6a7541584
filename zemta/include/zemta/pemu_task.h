/* Tasks: a thread running a small state machine over its own message
 * queue, with timeouts that post messages to the task at a UTC second. */
#ifndef ZEMTA_PEMU_TASK_H
#define ZEMTA_PEMU_TASK_H

#include "pemu_base.h"
#include "pemu_list.h"
#include "pemu_msg.h"
#include "pemu_runtime.h"

PEMU_BEGIN_DECLS

/* Queue ids of the system's tasks (also their task ids). */
#define PEMU_QUEUE_MANAGER 1u
#define PEMU_QUEUE_PLAYER 6u      /* the outside player library; the core only posts */
#define PEMU_QUEUE_DVB 8u
#define PEMU_QUEUE_FLUTER 9u
#define PEMU_QUEUE_PURCHASE 10u   /* owned by no task: posts to it fail */
#define PEMU_QUEUE_CLIENT 13u     /* the thread that called zemta_init */
#define PEMU_QUEUE_HTTP_CLIENT 20u
#define PEMU_QUEUE_TCP_SERVER 21u

#define PEMU_TASK_NAME_SIZE 16

/* Value of pemu_task.running while the task shall run. */
#define PEMU_TASK_RUNNING 1u

struct pemu_task;

typedef void (*pemu_task_action)(struct pemu_task *task);
/* Returns the id of the next state. */
typedef uint32_t (*pemu_task_handler)(struct pemu_task *task);

typedef struct pemu_task_state {
  pemu_list_node node;
  uint32_t state_id;
  char name[PEMU_TASK_NAME_SIZE];
  pemu_task_action entry;     /* may be null */
  pemu_task_handler handler;  /* may be null: the state stays */
  pemu_task_action exit;      /* may be null */
} pemu_task_state;

/* A timeout; its address is the handle given to the task. */
typedef struct pemu_timeout {
  pemu_list_node node;
  uint32_t deadline;      /* UTC seconds */
  pemu_message *message;  /* belongs to the timeout until it fires */
} pemu_timeout;

/* Task descriptor, filled by the creator. A task's own data follows it: put
 * a pemu_task first in the task's record. */
typedef struct pemu_task {
  char name[PEMU_TASK_NAME_SIZE]; /* first, so the descriptor's address is its name */
  uint32_t running;               /* PEMU_TASK_RUNNING while it shall run; see pemu_task_stop */
  uint32_t task_id;               /* also the id of its queue */
  pemu_task_state *initial_state; /* the first state added, set when the loop starts */
  pemu_list_node *state_list;     /* pemu_task_state nodes */
  pemu_thread thread;             /* set by pemu_task_req_create, for pemu_task_join */
  pemu_message *current_message;  /* the message just received, for the handler */
  pemu_list_node *timeout_list;   /* pemu_timeout nodes */
} pemu_task;

/* Appends a state (name cut to 15 characters); the first added is the
 * initial state. 1 when the task has a state of that id already; 2 for a
 * null task. */
PEMU_API int pemu_task_add_state(pemu_task *task, uint32_t state_id, const char *name,
                                 pemu_task_action entry, pemu_task_handler handler,
                                 pemu_task_action exit);
/* Creates the task's queue (an existing one is kept) and starts its thread;
 * 0. 1 when the queue or the thread cannot be made (a queue made here is
 * removed again). When the main loop ends, the thread removes the queue
 * (freeing its pending and parked messages), frees the task's pending
 * timeouts and its states, and ends; the descriptor stays the creator's. */
PEMU_API int pemu_task_req_create(pemu_task *task);
/* Runs the task's main loop on the calling thread until running is no
 * longer PEMU_TASK_RUNNING or its queue is gone; returns the last result.
 * Due timeouts are posted before every receive, in request order, and the
 * receive waits until the earliest deadline. */
PEMU_API int pemu_task_main_loop(pemu_task *task);
/* Asks a task to stop from any thread: running = 0 and a blocked receive
 * of the task returns, so the loop ends without waiting for a message. */
PEMU_API int pemu_task_stop(pemu_task *task);
/* Waits until the task's thread has ended; 0 (also when there is none). */
PEMU_API int pemu_task_join(pemu_task *task);
/* Frees the task's state nodes (after the task has ended). */
PEMU_API int pemu_task_free_states(pemu_task *task);

/* Schedules the message for the task's own queue at the deadline (UTC
 * seconds); the message's sender becomes the task. The message belongs to
 * the timeout from then on. 0; 1 when the node cannot be made (the message
 * is freed then); 2 for a null task or message. Only from the task's thread. */
PEMU_API int pemu_timeout_req(pemu_task *task, uint32_t deadline, pemu_message *message,
                              pemu_timeout **handle);
/* Unlinks the timeout and frees it with its message; 0; 1 when the handle
 * is not a pending timeout of the task (for example it fired already). */
PEMU_API int pemu_timeout_cancel(pemu_task *task, pemu_timeout *handle);

PEMU_END_DECLS

#endif
