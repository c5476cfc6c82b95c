/* Preloaded into the program under measurement: timestamps every image it
 * sends to the X server, and every commit of a Wayland surface, the moment a
 * frame becomes visible. The game knows nothing of it. Timestamps
 * (CLOCK_MONOTONIC nanoseconds, one a line) are appended to the file named by
 * FRAME_PROBE_OUT in batches, so that a process that ends without running
 * destructors loses at most the last batch. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

enum { batch = 30 };
/* As many arguments as a Wayland request can have. */
enum { most_args = 20 };
static long long stamps[batch];
static int stamp_count;

static void write_stamps(void)
{
    const char* path = getenv("FRAME_PROBE_OUT");
    if (!path || stamp_count == 0) {
        return;
    }
    char text[batch * 24];
    int length = 0;
    for (int i = 0; i < stamp_count; ++i) {
        length += snprintf(text + length, sizeof text - (size_t)length,
                           "%lld\n", stamps[i]);
    }
    stamp_count = 0;
    const int out = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        if (write(out, text, (size_t)length) < 0) {
            /* nothing to be done from inside another program */
        }
        close(out);
    }
}

static void stamp(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    stamps[stamp_count++] = now.tv_sec * 1000000000LL + now.tv_nsec;
    if (stamp_count == batch) {
        write_stamps();
    }
}

/* Pixmaps the program made: images put into them (the mouse cursors Xcursor
 * loads, say) are no frames. The latest few are enough. */
enum { pixmaps_kept = 256 };
static Pixmap pixmaps[pixmaps_kept];
static int pixmap_count;

Pixmap XCreatePixmap(Display* d, Drawable w, unsigned int width,
                     unsigned int height, unsigned int depth)
{
    static Pixmap (*real)(Display*, Drawable, unsigned int, unsigned int,
                          unsigned int);
    if (!real) {
        *(void**)&real = dlsym(RTLD_NEXT, "XCreatePixmap");
    }
    if (!real) {
        /* A program that loaded Xlib at run time, privately: Xlib is past
         * this library then, but out of RTLD_NEXT's reach. */
        void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (xlib) {
            *(void**)&real = dlsym(xlib, "XCreatePixmap");
            dlclose(xlib);
        }
    }
    Pixmap made = real(d, w, width, height, depth);
    pixmaps[pixmap_count++ % pixmaps_kept] = made;
    return made;
}

static int is_pixmap(Drawable w)
{
    for (int i = 0; i < pixmaps_kept && i < pixmap_count; ++i) {
        if (pixmaps[i] == w) {
            return 1;
        }
    }
    return 0;
}

/* The library's own dlsym, found by version so as not to find this one. */
static void* (*real_dlsym)(void*, const char*);

static void find_real_dlsym(void)
{
    if (!real_dlsym) {
        *(void**)&real_dlsym = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    }
    if (!real_dlsym) {
        *(void**)&real_dlsym = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    }
}

/* Xlib's own functions: as a program that loaded Xlib itself looked them up
 * (below), or else the next definition after this library's. */
static void* real_shm_put_image;
static void* real_put_image;

static void* real_function(const char* name, void** found)
{
    if (!*found) {
        find_real_dlsym();
        *found = real_dlsym(RTLD_NEXT, name);
    }
    return *found;
}

Bool XShmPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy,
                  int dx, int dy, unsigned int width, unsigned int height,
                  Bool send_event)
{
    Bool (*real)(Display*, Drawable, GC, XImage*, int, int, int, int,
                 unsigned int, unsigned int, Bool);
    *(void**)&real = real_function("XShmPutImage", &real_shm_put_image);
    if (!is_pixmap(w)) {
        stamp();
    }
    return real(d, w, gc, image, sx, sy, dx, dy, width, height, send_event);
}

int XPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy,
              int dx, int dy, unsigned int width, unsigned int height)
{
    int (*real)(Display*, Drawable, GC, XImage*, int, int, int, int,
                unsigned int, unsigned int);
    *(void**)&real = real_function("XPutImage", &real_put_image);
    if (!is_pixmap(w)) {
        stamp();
    }
    return real(d, w, gc, image, sx, sy, dx, dy, width, height);
}

/* A program that loads Xlib at run time (a statically linked SDL does) looks
 * the two above up with dlsym in the library it loaded, past this one; it is
 * given them instead. Other lookups go on as asked, except that RTLD_NEXT
 * counts from this library. */
void* dlsym(void* handle, const char* name)
{
    find_real_dlsym();
    if (handle != RTLD_NEXT && handle != RTLD_DEFAULT) {
        if (strcmp(name, "XShmPutImage") == 0) {
            real_shm_put_image = real_dlsym(handle, name);
            return real_shm_put_image ? (void*)XShmPutImage : NULL;
        }
        if (strcmp(name, "XPutImage") == 0) {
            real_put_image = real_dlsym(handle, name);
            return real_put_image ? (void*)XPutImage : NULL;
        }
    }
    return real_dlsym(handle, name);
}

/* Every request of every Wayland object passes through here. The arguments
 * are taken off the variable list by the request's signature, as
 * libwayland itself does, and handed on as an array. */
struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode,
                                        const struct wl_interface* interface,
                                        uint32_t version, uint32_t flags, ...)
{
    static struct wl_proxy* (*real)(struct wl_proxy*, uint32_t,
                                    const struct wl_interface*, uint32_t,
                                    uint32_t, union wl_argument*);
    if (!real) {
        *(void**)&real = dlsym(RTLD_NEXT, "wl_proxy_marshal_array_flags");
    }
    /* A proxy starts with its object, which starts with its interface. */
    const struct wl_interface* own = *(const struct wl_interface**)proxy;
    const char* signature = own->methods[opcode].signature;
    union wl_argument args[most_args];
    int count = 0;
    va_list list;
    va_start(list, flags);
    for (const char* c = signature; *c && count < most_args; ++c) {
        switch (*c) {
        case 'i':
        case 'f':
        case 'h':
            args[count++].i = va_arg(list, int32_t);
            break;
        case 'u':
            args[count++].u = va_arg(list, uint32_t);
            break;
        case 's':
            args[count++].s = va_arg(list, const char*);
            break;
        case 'o':
        case 'n':
            args[count++].o = va_arg(list, struct wl_object*);
            break;
        case 'a':
            args[count++].a = va_arg(list, struct wl_array*);
            break;
        default: /* a version number or '?' for nullable */
            break;
        }
    }
    va_end(list);
    if (strcmp(own->name, "wl_surface") == 0 &&
        strcmp(own->methods[opcode].name, "commit") == 0) {
        stamp();
    }
    return real(proxy, opcode, interface, version, flags, args);
}

__attribute__((destructor)) static void write_last_stamps(void)
{
    write_stamps();
}
