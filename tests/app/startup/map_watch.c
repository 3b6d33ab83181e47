// Starts a program and prints the milliseconds from its start to the X server's MapNotify of its first top-level
// window, and the processor milliseconds the program had used by then.
//   map_watch PROGRAM [ARGUMENTS...]     (on the display named by DISPLAY)
#define _GNU_SOURCE
#include <xcb/xcb.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// User and system time of `pid` so far, from /proc/PID/stat (fields 14 and 15).
static double processorMs(pid_t pid) {
    char path[64];
    char line[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* file = fopen(path, "r");
    if (!file) {
        return -1;
    }
    const size_t length = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[length] = 0;
    unsigned long user = 0;
    unsigned long system = 0;
    int field = 2;  // the fields after the name in parentheses start with the third
    for (char* token = strtok(strrchr(line, ')') + 1, " "); token; token = strtok(NULL, " ")) {
        ++field;
        if (field == 14) {
            user = strtoul(token, NULL, 10);
        } else if (field == 15) {
            system = strtoul(token, NULL, 10);
            break;
        }
    }
    return (user + system) * 1000.0 / sysconf(_SC_CLK_TCK);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: map_watch PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "map_watch: no X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the selection is in place before the program starts.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    const double started = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    double mapped = -1;
    double processor = -1;
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection))) {
        const int mapOfTopLevel = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                  !((xcb_map_notify_event_t*)event)->override_redirect;
        free(event);
        if (mapOfTopLevel) {
            mapped = nowMs() - started;
            processor = processorMs(pid);
            break;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    printf("%.1f %.1f\n", mapped, processor);
    return mapped < 0;
}
