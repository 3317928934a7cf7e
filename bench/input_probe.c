/* How long a window takes to answer: sends _NET_WM_PING to the first
 * top-level window whose name contains NAME every INTERVAL ms for SECONDS
 * seconds and prints the longest wait for an answer in ms (the toolkit
 * answers from the window's main loop, as it handles input). An unanswered
 * ping counts from its sending to the end.
 *   input-probe NAME SECONDS [INTERVAL] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Milliseconds on the monotonic clock, so that setting the system time during a run cannot distort
   a wait. 2 s and 500000 ns give 2000.5. */
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* Searches depth first, a window before its children, and returns the first whose title contains
   name, or 0 when there is none. The comparison is case-sensitive. */
static Window FindWindow(Display* dpy, Window w, const char* name) {
    char* title = NULL;
    if (XFetchName(dpy, w, &title) && title) {
        const int match = strstr(title, name) != NULL;
        /* Freed before the test, so that both the match and the further search leave no title
           behind. */
        XFree(title);
        if (match)
            return w;
    }
    Window root, parent, *children = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = FindWindow(dpy, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: input-probe NAME SECONDS [INTERVAL]\n");
        return 2;
    }
    const double seconds = atof(argv[2]);
    const double interval = argc > 3 ? atof(argv[3]) : 50;
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy)
        return 2;
    const Window root = DefaultRootWindow(dpy);
    /* A client answers a ping by sending the message back to the root window; without this
       selection the probe would not receive it. */
    XSelectInput(dpy, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    Window target = 0;
    const double start = Now();
    /* Searches again about every 20 ms for up to 30 seconds, so the probe may be started before
       the window exists. */
    while (!(target = FindWindow(dpy, root, argv[1]))) {
        if (Now() - start > 30000) {
            fprintf(stderr, "input-probe: no window named %s\n", argv[1]);
            return 1;
        }
        struct timespec t = {0, 20000000};
        nanosleep(&t, NULL);
    }
    /* Equal stamps mean that no ping is outstanding. With sent at 0 the first ping does not wait
       for an interval to pass. */
    double worst = 0, sent = 0;
    unsigned long stamp = 0, answered = 0;
    const double end = Now() + seconds * 1000;
    while (Now() < end) {
        /* Only one ping is under way at a time. With an interval of 50, an answer after 200 ms
           lets the next ping go out at once, and one after 10 ms leaves about 40 ms to wait. */
        if (answered == stamp && Now() - sent >= interval) {
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)ping;
            /* The stamp goes up by one for each ping and comes back in the answer, which ties the
               answer to its ping. */
            e.xclient.data.l[1] = (long)++stamp;
            e.xclient.data.l[2] = (long)target;
            XSendEvent(dpy, target, False, NoEventMask, &e);
            XFlush(dpy);
            sent = Now();
        }
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        /* Wakes as soon as the server sends something, and after 5 ms at the latest, so that the
           end time and the interval are still checked while the window is silent. */
        poll(&p, 1, 5);
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                (Atom)e.xclient.data.l[0] == ping && (unsigned long)e.xclient.data.l[1] == stamp) {
                answered = stamp;
                const double wait = Now() - sent;
                if (wait > worst)
                    worst = wait;
            }
        }
        /* Raises the result while the answer is still due. A ping sent 300 ms before the end and
           never answered thus counts about 300. */
        if (answered != stamp && Now() - sent > worst)
            worst = Now() - sent;
    }
    printf("%.0f\n", worst);
    XCloseDisplay(dpy);
    return 0;
}
