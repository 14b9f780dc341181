// SPDX-License-Identifier: MIT
/* A weston module for the window tests: what a desktop has and weston's headless backend lacks,
 * and what a user does to a window, on request.
 *
 * - A seat with a pointer and a keyboard. The headless backend has no input devices, so it
 *   offers no wl_seat; SDL 2.26's Wayland video dereferences its seat's state while it starts
 *   and crashes without one. Every desktop has a seat.
 * - SIGUSR1: every desktop window is asked to close, as by its close button
 *   (xdg_toplevel.close).
 * - SIGUSR2: the topmost desktop window's pixels as the compositor holds them (its last
 *   committed buffer) are written to $QUILLMERE_WESTON_CAPTURE: a line "<width> <height>\n",
 *   then RGBA rows, top row first. Written to a temporary file and renamed, so a reader never
 *   sees half a picture.
 * - SIGRTMIN: what the user does on the keyboard and with the mouse, read from
 *   $QUILLMERE_WESTON_INPUT, one action a line: "key <evdev code> <1 pressed | 0 let go>" (to
 *   the topmost desktop window, which is given the keyboard first), "motion <x> <y>" (the
 *   pointer to that point of the topmost window), "button <1 | 0>" (the left button). The file
 *   is removed once every line is done.
 * - "$QUILLMERE_WESTON_CAPTURE.ready", made once its signals are answered: weston takes
 *   connections before its modules are loaded, and until then any of them would end it.
 *
 * The seat and input functions are exported by libweston-10 but declared only in its internal
 * headers. */
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* seat_name);
int weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat* seat, const struct timespec* time, double x,
                            double y);
void notify_button(struct weston_seat* seat, const struct timespec* time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat* seat);

static struct weston_compositor* gCompositor;
static struct weston_seat* gSeat;

static struct weston_desktop_surface* desktopSurfaceOf(struct weston_view* view) {
    if (view->surface == NULL || !weston_surface_is_desktop_surface(view->surface))
        return NULL;
    return weston_surface_get_desktop_surface(view->surface);
}

/* The topmost desktop window's view, or NULL. */
static struct weston_view* topWindow(void) {
    struct weston_view* view;
    wl_list_for_each(view, &gCompositor->view_list, link) {
        if (desktopSurfaceOf(view) != NULL)
            return view;
    }
    return NULL;
}

static int closeWindows(int signalNumber, void* data) {
    (void)signalNumber;
    (void)data;
    struct weston_view* view;
    wl_list_for_each(view, &gCompositor->view_list, link) {
        struct weston_desktop_surface* surface = desktopSurfaceOf(view);
        if (surface != NULL)
            weston_desktop_surface_close(surface);
    }
    return 0;
}

static void writeCapture(const char* path, struct weston_surface* surface) {
    int width = 0, height = 0;
    weston_surface_get_content_size(surface, &width, &height);
    size_t size = (size_t)width * (size_t)height * 4;
    unsigned char* pixels = size > 0 ? malloc(size) : NULL;
    if (pixels == NULL ||
        weston_surface_copy_content(surface, pixels, size, 0, 0, width, height) != 0) {
        width = height = 0;
        size = 0;
    }
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", path);
    FILE* file = fopen(temporary, "wb");
    if (file != NULL) {
        fprintf(file, "%d %d\n", width, height);
        if (size > 0)
            fwrite(pixels, 1, size, file);
        if (fclose(file) == 0)
            rename(temporary, path);
    }
    free(pixels);
}

static int captureTopWindow(int signalNumber, void* data) {
    (void)signalNumber;
    (void)data;
    const char* path = getenv("QUILLMERE_WESTON_CAPTURE");
    if (path == NULL)
        return 0;
    struct weston_view* window = topWindow();
    if (window != NULL) {
        writeCapture(path, window->surface);
        return 0;
    }
    FILE* file = fopen(path, "wb");
    if (file != NULL) {
        fprintf(file, "0 0\n");
        fclose(file);
    }
    return 0;
}

static void act(const char* line, struct weston_view* window) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned code = 0;
    int pressed = 0;
    double x = 0, y = 0;
    if (sscanf(line, "key %u %d", &code, &pressed) == 2) {
        if (window != NULL)
            weston_seat_set_keyboard_focus(gSeat, window->surface);
        notify_key(gSeat, &now, code,
                   pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
                   STATE_UPDATE_AUTOMATIC);
    } else if (sscanf(line, "motion %lf %lf", &x, &y) == 2) {
        const double left = window != NULL ? window->geometry.x : 0;
        const double top = window != NULL ? window->geometry.y : 0;
        notify_motion_absolute(gSeat, &now, left + x, top + y);
        /* The pointer enters the window now: weston would see it there at its next repaint. */
        struct weston_pointer* pointer = weston_seat_get_pointer(gSeat);
        if (window != NULL && pointer != NULL && pointer->focus != window)
            weston_pointer_set_focus(pointer, window, wl_fixed_from_double(x),
                                     wl_fixed_from_double(y));
        notify_pointer_frame(gSeat);
    } else if (sscanf(line, "button %d", &pressed) == 1) {
        notify_button(gSeat, &now, BTN_LEFT,
                      pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        notify_pointer_frame(gSeat);
    }
}

static int actAsTheUser(int signalNumber, void* data) {
    (void)signalNumber;
    (void)data;
    const char* path = getenv("QUILLMERE_WESTON_INPUT");
    FILE* file = path != NULL ? fopen(path, "r") : NULL;
    if (file == NULL)
        return 0;
    char line[256];
    while (fgets(line, sizeof line, file) != NULL)
        act(line, topWindow());
    fclose(file);
    remove(path);
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    gCompositor = compositor;
    struct weston_seat* seat = calloc(1, sizeof *seat);
    if (seat == NULL)
        return -1;
    gSeat = seat;
    weston_seat_init(seat, compositor, "default");
    if (weston_seat_init_pointer(seat) != 0 || weston_seat_init_keyboard(seat, NULL) != 0)
        return -1;
    struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
    wl_event_loop_add_signal(loop, SIGUSR1, closeWindows, NULL);
    wl_event_loop_add_signal(loop, SIGUSR2, captureTopWindow, NULL);
    wl_event_loop_add_signal(loop, SIGRTMIN, actAsTheUser, NULL);
    // Until now the signals would have ended weston: say they may be sent.
    const char* capture = getenv("QUILLMERE_WESTON_CAPTURE");
    if (capture != NULL) {
        char ready[4096];
        snprintf(ready, sizeof ready, "%s.ready", capture);
        FILE* marker = fopen(ready, "w");
        if (marker != NULL)
            fclose(marker);
    }
    return 0;
}
