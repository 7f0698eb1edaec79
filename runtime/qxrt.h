/* qxrt.h - the Quarnel runtime's interface for converted programs.
 *
 * Every function and global of the runtime is declared here, with C types only, so that a
 * converted C program (C11) and the runtime's own C++ sources include the same file. Link
 * libqxrt.a; the GUI functions at the end come with the program and need GTK 3 as well.
 *
 * String values are NULL, plain heap text (malloc/strdup, no header) or managed strings:
 *
 *     block: | length u32 | capacity u32 | reserved u8 | text ... | NUL |
 *                                                      ^ the pointer handed out (odd)
 *
 * A pointer P is a managed string when P is odd and __qx__ptrlow < P < __qx__ptrhgh. */
#ifndef QXRT_H
#define QXRT_H

#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QX_NORETURN __attribute__((noreturn))
#else
#define QX_NORETURN
#endif

/* ---- Start-up services: command-line string, timer, fatal signals ------------------- */

extern int __qx__option_esc;               /* escape character (low byte), initially '\\' */
extern char *__qx__option_delim;           /* delimiter of the command-line string, " " */
extern char *__qx__me_var__qx__string_var; /* the program path (plain heap text) */
extern char *ARGUMENT__qx__string_var;     /* the joined command line (plain heap text) */

void __qx__argument(char **target, int count, char **values);
uint64_t __qx__timer(int flag);
void __qx__catch_signal(int signum) QX_NORETURN;
void __qx__stop_program(void) QX_NORETURN;

/* ---- Managed strings ------------------------------------------------------------------ */

extern uintptr_t __qx__ptrlow; /* one below the lowest managed block; all ones at load */
extern uintptr_t __qx__ptrhgh; /* ten above the highest managed block; 0 at load */
extern char EmptyString[1];    /* the empty text that stands in for NULL */

char *__qx_str_realloc(char *text, uint64_t length);
uint64_t __qx__len(const char *text);

/* ---- Assignment, swap and release -------------------------------------------------- */

extern char *__qx__loop_result__qx__string_var;
extern double __qx__loop_result;

char *__qx_Copy_String(char *dest, const char *src);
void __qx_Swap_String(char **a, char **b);
void __qx__free_str_array_members(char ***array, int start, int count);
void __qx__loop_helper(jmp_buf env) QX_NORETURN;
void __qx__loop_helper2(jmp_buf env) QX_NORETURN;

/* ---- String helpers and number formatting ---------------------------------------------- */

char *__qx__strdup(const char *text);
char *__qx__strndup(const char *text, uint64_t n);
int __qx__strcmp(const char *a, const char *b);
int __qx__strcasecmp(const char *a, const char *b);
char *__qx__min_str(const char *a, const char *b);
char *__qx__max_str(const char *a, const char *b);
char *__qx__str(double x);

/* ---- Error catalogue and runtime error report ------------------------------------------ */

extern int ERROR;              /* code of the last runtime error, 0 at load */
extern int __qx__option_error; /* non-zero (the default): runtime errors end the process */
extern void (*__qx__error_callback)(const char *function, const char *file, int64_t line);

char *ERR__qx__string_var(int code);

/* ---- Memory probe ------------------------------------------------------------------- */

extern int __qx__trap; /* non-zero (the default): SIGSEGV goes back to __qx__catch_signal */
extern sigjmp_buf __qx__jump;

void __qx__segv(int signum) QX_NORETURN;
int __qx__memory__check(const char *start, int count);

/* ---- UTF-8 ----------------------------------------------------------------------------- */

int __qx_utf8_conv(int code_point, char *buffer);
int64_t __qx__ulen(int line, const char *file, const char *function, const char *text, int n);
int64_t __qx__blen(int line, const char *file, const char *function, const char *text, int64_t n,
                   int flag);
int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text, int n);

/* ---- GUI layer (in the program, with GTK 3) ------------------------------------------- */

struct _GList;     /* GLib's GList */
struct _GtkWidget; /* GTK's GtkWidget */

extern struct _GList *gui; /* the program's widget list */
extern char *__qx__cld;    /* name of the last event, NULL while none is recorded */
extern void *__qx__cad;    /* data of the last event: a 4-byte code or a GDK event copy */

struct _GList *__qx__guiDefine(void);
char *__qx__guiExecute(struct _GList *list, int flag);
int __qx_gtk_callback(void *user_data, void *arg, void *instance);
struct _GtkWidget *__qx_get_by_name(struct _GList *list, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* QXRT_H */
