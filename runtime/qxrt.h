/* SPDX-License-Identifier: MIT */
/* qxrt.h - the Quarnel runtime's interface for converted programs.
 *
 * Every function and global of the runtime is declared here, with C types only, so that a
 * converted C program and the runtime's own C++ sources include the same file. The header
 * compiles alone in C99 and later and in C++11 and later; it needs no feature macro and
 * defines none. Link libqxrt (`pkg-config --libs qxrt`: the shared library libqxrt.so.1, or
 * the archive libqxrt.a in a static link); the GUI services at the end are in libqxrt-gtk
 * (`pkg-config --libs qxrt-gtk`). The shared libraries export exactly the names declared here
 * that they define. The manual is qxrt(3), with a page per group.
 *
 * String values are NULL, plain heap text (from malloc, realloc or strdup, no header) or
 * managed strings. Every function that takes a string value accepts all three, and sources
 * may also be constant texts:
 *
 *     block: | length u32 | capacity u32 | reserved u8 | text ... | NUL |
 *                                                      ^ the pointer handed out (odd)
 *
 * A pointer P is a managed string when P is odd and __qx__ptrlow < P < __qx__ptrhgh (nothing
 * else is checked: qxrt(3) says when a plain or constant text is taken for one). The
 * capacity counts the bytes from the text on, NUL included, and is always 2 * length + 1 of
 * the last request; a managed string holds at most 2,147,483,647 bytes.
 *
 * Result buffers: ERR__qx__string_var, __qx__str and __qx__guiExecute return a managed string
 * that the function owns and overwrites (or moves) on its next call. Do not free it; copy it
 * with __qx_Copy_String to keep it.
 *
 * Errors: runtime errors are reported by code (0 to 43, see ERR__qx__string_var). ERROR takes
 * the code; while __qx__option_error is non-zero the report writes one line to stderr and
 * the process exits with the code as status, otherwise __qx__error_callback is called and the
 * function goes on. Running out of memory in a managed-string operation always ends the
 * process with status 6. Nothing here is thread-safe: call it from one thread. */
#ifndef QXRT_H
#define QXRT_H

#include <setjmp.h>
#include <stdint.h>

/* QXRT_VERSION_MAJOR, QXRT_VERSION_MINOR and QXRT_VERSION ("4.5"): written by the build from
 * the project's version. */
#include "qxrt_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every name below is the library's interface: the shared libraries are built with hidden
 * visibility, and these declarations make the names they define visible (ELF platforms). */
#if (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32) && !defined(__CYGWIN__)
#define QXRT_VISIBILITY_PUSHED
#pragma GCC visibility push(default)
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QX_NORETURN __attribute__((noreturn))
#else
#define QX_NORETURN
#endif

/* A call from position-independent code (a PIE program, a plugin) takes the function's address
 * from the GOT, bound when the program loads, instead of jumping through a PLT stub, so that a
 * call into libqxrt.so.1 costs what a call into libqxrt.a costs; in a static link the linker
 * makes it a direct call. Compilers without the attribute make ordinary calls. */
#if defined(__has_attribute)
#if __has_attribute(noplt)
#define QX_CALL __attribute__((noplt))
#endif
#endif
#ifndef QX_CALL
#define QX_CALL
#endif

/* ---- Start-up services: command-line string, timer, fatal signals (qxrt_startup(3)) ----- */

/* Escape character put before each double quote inside a quoted argument (its low byte);
 * initially 92, the backslash. */
extern int __qx__option_esc;
/* Delimiter between the arguments of the command-line string; initially " ". NULL counts as
 * the empty text. The runtime never frees or writes it. */
extern char *__qx__option_delim;
/* The program path: a plain heap copy of argv[0] made by the program's start-up, or NULL. */
extern char *__qx__me_var__qx__string_var;
/* The command-line string, built by __qx__argument at start-up: plain heap text, or NULL. */
extern char *ARGUMENT__qx__string_var;

/* Joins values[0 .. count-1] (non-NULL texts) into the plain heap text at *target: an
 * argument holding a blank or a double quote is enclosed in double quotes, each double quote
 * inside it preceded by __qx__option_esc; __qx__option_delim goes between arguments. The
 * buffer already at *target (NULL or plain heap text, never a managed string) is reused
 * through realloc; a value may lie in its text (it is read as it was). A count of 0 or below
 * sets *target to NULL. When memory runs out, the text is freed and *target is NULL; nothing
 * is reported. The caller owns the text (free). */
void __qx__argument(char **target, int count, char **values) QX_CALL;
/* flag non-zero: (re)starts the timer from the wall clock and returns 0. flag 0: the
 * milliseconds since the last start (since the epoch before any start). */
uint64_t __qx__timer(int flag) QX_CALL;
/* Fatal-signal handler for SIGILL, SIGABRT, SIGFPE and SIGSEGV: writes that signal's advice
 * text to stderr and exits with the signal number as status (any other number: no text),
 * also when stderr is a pipe without a reader (SIGPIPE is blocked first, and stays blocked).
 * Install it with signal() or sigaction() in the program's start-up. Never returns. */
void __qx__catch_signal(int signum) QX_NORETURN QX_CALL;
/* Ends the process with exit(0): streams are flushed and exit handlers run. */
void __qx__stop_program(void) QX_NORETURN QX_CALL;

/* ---- Managed strings (qxrt_strings(3)) ------------------------------------------------ */

/* One below the lowest managed block ever allocated; all bits set before the first. */
extern uintptr_t __qx__ptrlow;
/* Ten above the highest managed block ever allocated; 0 before the first. The bounds only
 * widen. Read them; never write them. */
extern uintptr_t __qx__ptrhgh;
/* The empty text, a constant that stands in for NULL. Never write, free or resize it. */
extern char EmptyString[1];

/* Makes room for length bytes and a NUL: returns text itself when it is a managed string of
 * capacity above length, otherwise a resized or fresh managed string of capacity
 * 2 * length + 1 (text may be NULL, plain heap text or a managed string, never a constant).
 * The old pointer is invalid after a resize; text and length field move along, but plain heap
 * text's first bytes become the header. The caller writes the text, the length field and the
 * NUL. When memory runs out, or length is above 2,147,483,647, the process writes the runtime
 * error line for code 6 and exits with status 6, whatever __qx__option_error says. */
char *__qx_str_realloc(char *text, uint64_t length) QX_CALL;
/* Byte length: 0 for NULL, the length field of a managed string (constant time), otherwise
 * the bytes before the first NUL. */
uint64_t __qx__len(const char *text) QX_CALL;

/* ---- Assignment, swap and release (qxrt_assign(3)) ------------------------------------- */

/* String result of the loop being evaluated: NULL or a managed string; initially NULL. */
extern char *__qx__loop_result__qx__string_var;
/* Numeric result of the loop being evaluated; initially 0. */
extern double __qx__loop_result;

/* Assignment: returns dest holding a copy of src, as a managed string (reused in place when
 * it fits, else resized); store the result in place of dest. A managed src is copied as far
 * as its length field says, NULs included; src may be dest itself. src NULL frees dest and
 * returns NULL. dest is NULL or a string from the allocator (never a constant). Out of
 * memory: as __qx_str_realloc (exit status 6). */
char *__qx_Copy_String(char *dest, const char *src) QX_CALL;
/* Hands strings over: when both *a and *b lie inside the string bounds the pointers are
 * exchanged; otherwise *a = __qx_Copy_String(*a, *b) and *b is left as it was. Neither a nor
 * b may be NULL. */
void __qx_Swap_String(char **a, char **b) QX_CALL;
/* Frees members start .. start+count-1 of the array at *array (NULL, plain heap text or
 * managed strings) and sets them to NULL. Nothing happens when *array is NULL or count is 0
 * or below. The array itself is not freed. */
void __qx__free_str_array_members(char ***array, int start, int count) QX_CALL;
/* Abandons a loop: empties a non-NULL __qx__loop_result__qx__string_var (keeping its buffer)
 * and jumps to env (saved with setjmp) with the value 1. Never returns. */
void __qx__loop_helper(jmp_buf env) QX_NORETURN QX_CALL;
/* Abandons a loop: sets __qx__loop_result to 0 and jumps to env with the value 1. Never
 * returns. */
void __qx__loop_helper2(jmp_buf env) QX_NORETURN QX_CALL;

/* ---- String helpers and number formatting (qxrt_helpers(3)) ---------------------------- */

/* A new plain heap copy of text, or NULL for NULL or when memory runs out (not reported).
 * The caller frees it with free() or releases it with __qx_Copy_String(p, NULL). */
char *__qx__strdup(const char *text) QX_CALL;
/* A new plain heap block of n + 1 bytes: at most n bytes of text, the rest of the n bytes and
 * the last byte NUL. NULL for NULL text, when memory runs out, or when n + 1 bytes cannot be
 * addressed (not reported). The caller frees it as __qx__strdup's. */
char *__qx__strndup(const char *text, uint64_t n) QX_CALL;
/* strcmp that accepts NULL: NULL compares as the empty text. */
int __qx__strcmp(const char *a, const char *b) QX_CALL;
/* strcasecmp that accepts NULL: NULL sorts before every text, the empty one included, and
 * two NULLs are equal. */
int __qx__strcasecmp(const char *a, const char *b) QX_CALL;
/* The smaller (strcmp) of a and b; b when they are equal. Returns one of its arguments,
 * allocates nothing; NULL compares as the empty text. */
char *__qx__min_str(const char *a, const char *b) QX_CALL;
/* The larger (strcmp) of a and b; b when they are equal. As __qx__min_str otherwise. */
char *__qx__max_str(const char *a, const char *b) QX_CALL;
/* STR$: x as text in this function's result buffer (valid until the next call): for an
 * integral value within the signed 64-bit range, the decimal text of the signed 64-bit integer
 * (what "%ld" writes where long has 64 bits; -0 gives "0"), "%g" for every other value (also
 * "inf", "-inf", "nan"). A value is integral when floor(x) == x; in a floating-point state
 * that reads subnormal inputs as zero (x86 MXCSR DAZ, which -ffast-math sets at start-up;
 * aarch64 FPCR.FZ) every subnormal is integral by that test and gives "0". */
char *__qx__str(double x) QX_CALL;

/* ---- Error catalogue and runtime error report (qxrt_errors(3)) ------------------------- */

/* Code of the last runtime error; 0 at load. The runtime never clears it. */
extern int ERROR;
/* Non-zero (the default, 1): a runtime error report writes
 * "Runtime error: function '%s' at line %d in '%s': %s\n" to stderr and exits with the
 * error code as status; that road allocates nothing (a report made while memory runs out
 * keeps its code), and it blocks SIGPIPE, leaving the rest of the signal mask as it was. 0:
 * the report calls __qx__error_callback and the function goes on, the signal mask untouched. */
extern int __qx__option_error;
/* Called by a non-fatal report with the function name, the source file name and the line;
 * NULL (the default): nothing is called. */
extern void (*__qx__error_callback)(const char *function, const char *file, int64_t line);

/* The catalogue text of code (0 to 43), for some codes followed by strerror(errno) of the
 * moment, in this function's result buffer (valid until the next call; do not free it). Other
 * codes give the empty text. Code 42 also sets ERROR to 42. */
char *ERR__qx__string_var(int code) QX_CALL;

/* ---- Memory probe (qxrt_probe(3)) ------------------------------------------------------- */

/* Non-zero (the default, 1): after a probe SIGSEGV goes to __qx__catch_signal. 0: the probe
 * puts back the SIGSEGV handler it found. */
extern int __qx__trap;
/* The jump point of a running probe, written by __qx__memory__check only. */
extern jmp_buf __qx__jump;

/* The probe's SIGSEGV handler: jumps back to __qx__jump with the value 1. Installed by the
 * probe only; never call or install it yourself. Never returns. */
void __qx__segv(int signum) QX_NORETURN QX_CALL;
/* 0 when each of the count bytes from start on can be read, 1 when a read raised SIGSEGV
 * (start may be any address, NULL included; count 0 or below reads nothing and gives 0).
 * Sets no ERROR and writes nothing. SIGSEGV is unblocked for the reads, even when the caller
 * blocks it, and the caller's signal mask is restored afterwards; other signals keep the
 * caller's mask (one blocked and pending stays pending, undelivered). A SIGSEGV that the caller
 * holds blocked and pending is no fault of the reads: it is pending again afterwards, for the
 * handler then in place. Not from a signal handler, and not while another probe runs. */
int __qx__memory__check(const char *start, int count) QX_CALL;

/* ---- UTF-8 (qxrt_utf8(3)) --------------------------------------------------------------- */

/* Writes the UTF-8 form of code_point (1 to 4 bytes, every value accepted) and a NUL into
 * buffer, which holds at least 5 bytes; returns the number of bytes before the NUL. */
int __qx_utf8_conv(int code_point, char *buffer) QX_CALL;
/* LEN: the characters of text (n below 0), or of those that start within its first n bytes
 * (n 0 or more: as __qx__ucs2_clen reporting as "ULEN"). NULL gives 0. A byte 0x80..0xBF where
 * a character starts is reported as runtime error 38 with line, file and function; the n >= 0
 * form also writes "Cannot decode UTF-8 string: '<text>'\n" to stderr first. */
int64_t __qx__ulen(int line, const char *file, const char *function, const char *text,
                   int n) QX_CALL;
/* Bytes taken by the first n characters of text (flag 0) or by the last n (flag non-zero):
 * then the length (__qx__len: a managed string's length field, bytes after a NUL included)
 * less the bytes of the characters before the last n. NULL gives 0. n 0 or below gives 0 with
 * flag 0; with the flag, the length less the bytes before the first NUL: 0 for a valid text
 * with no NUL within its length, 3 for a managed "ab\0cd" of length 5. An n whose count of
 * characters before the last n overflows (INT64_MIN) counts as 0, so that the count is
 * defined. An invalid lead byte: the decode warning, then runtime error 38; when it returns,
 * that byte uses up one character without moving on, so the flag form can give the bytes from
 * that byte on for any n ("ab\x80cd", n 0: 3). Each character still to walk is one more report
 * (a callback sees each): with errors non-fatal, a huge n on a text with an invalid byte does
 * not return in any useful time (flag 0 with n near INT64_MAX; the flag with n near INT64_MIN,
 * as "\x80" with INT64_MIN + 1: about 2^63 reports). The INT64_MIN rule is no bound on them. */
int64_t __qx__blen(int line, const char *file, const char *function, const char *text, int64_t n,
                   int flag) QX_CALL;
/* Characters that start within the first n bytes of text; NULL or n 0 or below gives 0. An
 * invalid lead byte: the decode warning, then runtime error 38. */
int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text,
                        int n) QX_CALL;

/* ---- GUI services, in libqxrt-gtk.a (qxrt_gtk(3)) --------------------------------------- */

struct _GList;     /* GLib's GList */
struct _GtkWidget; /* GTK's GtkWidget */

/* Name of the last event (the user data of the connection that fired), NULL while none has
 * been recorded since __qx__guiExecute began. Not a copy: the text belongs to the program. */
extern char *__qx__cld;
/* Data of the last event, a heap block of the GUI services: a 4-byte code (-15 to -1) or the
 * first 24 to 96 bytes of the GDK event. Never free it. */
extern void *__qx__cad;

/* Shows the list's first widget and runs the GTK main loop until __qx_gtk_callback records an
 * event. Returns the event name, followed by " %p" of __qx__cad when flag is 1, in this
 * function's result buffer (valid until the next call). GTK must be initialised. */
char *__qx__guiExecute(struct _GList *list, int flag) QX_CALL;
/* The one signal callback: connect it with G_CONNECT_SWAPPED and the widget name as user
 * data. Records user_data in __qx__cld and the event (arg: NULL, a code -15..-1 or a GDK
 * event) in __qx__cad; returns TRUE, so a close request does not destroy the window. */
int __qx_gtk_callback(void *user_data, void *arg, void *instance) QX_CALL;
/* The first widget from list on whose widget name is name, or NULL (also for a NULL list or a
 * NULL name). */
struct _GtkWidget *__qx_get_by_name(struct _GList *list, const char *name) QX_CALL;

/* Defined by the program, in no library: its widget list and the function that initialises
 * GTK, builds its widgets (window first) and returns that list. */
extern struct _GList *gui;
struct _GList *__qx__guiDefine(void) QX_CALL;

#ifdef QXRT_VISIBILITY_PUSHED
#undef QXRT_VISIBILITY_PUSHED
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* QXRT_H */
