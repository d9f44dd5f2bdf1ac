/* The C interface between the till and a fiscal registrar driver plugin (AddIn.FprnM45.so).
 *
 * The plugin is a shared library in the program folder that exports the functions below by
 * these exact names. The till reaches the driver by member name, the way the registrar's
 * driver has always been called: properties are written and read by name, methods are called
 * by name without arguments and return an int result (0 = success).
 *
 * Nothing but plain C crosses this line. Memory never changes hands: the caller owns every
 * buffer it passes, the plugin owns its instance until kassa_fprn_destroy, and a string read
 * from the plugin is copied into a buffer the caller supplies. A plugin never lets an exception
 * or a signal out of these functions.
 */
#ifndef KASSA_FISCAL_PLUGIN_API_H
#define KASSA_FISCAL_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function, a struct or a meaning below changes; the till refuses a plugin
 * whose kassa_fprn_api_version() differs from the one it was built with. */
#define KASSA_FPRN_API_VERSION 1u

#if defined(__GNUC__)
#define KASSA_FPRN_EXPORT __attribute__((visibility("default")))
#else
#define KASSA_FPRN_EXPORT
#endif

/* What a call into the plugin did. This is about the call itself; the device's own outcome of
 * a method is its int result and the ResultCode property. */
enum KassaFprnStatus
{
    KASSA_FPRN_OK = 0,
    KASSA_FPRN_NO_MEMBER = 1,        /* no property or method of that name */
    KASSA_FPRN_READ_ONLY = 2,        /* the property can only be read */
    KASSA_FPRN_BAD_VALUE = 3,        /* the value's type does not fit the property */
    KASSA_FPRN_TEXT_TRUNCATED = 4,   /* kassa_fprn_get: the text buffer was too small */
    KASSA_FPRN_INVALID_ARGUMENT = 5, /* a null instance, name or value */
    KASSA_FPRN_INTERNAL_ERROR = 6    /* the plugin failed inside; nothing was done */
};

enum KassaFprnType
{
    KASSA_FPRN_INTEGER = 1, /* integer */
    KASSA_FPRN_NUMBER = 2,  /* number */
    KASSA_FPRN_BOOLEAN = 3, /* boolean */
    KASSA_FPRN_STRING = 4   /* text */
};

/* A tagged value; only the field of its type is meaningful. */
typedef struct KassaFprnValue
{
    int32_t type;     /* enum KassaFprnType */
    int32_t boolean;  /* KASSA_FPRN_BOOLEAN: 0 or 1 */
    int64_t integer;  /* KASSA_FPRN_INTEGER */
    double number;    /* KASSA_FPRN_NUMBER */
    const char *text; /* KASSA_FPRN_STRING: UTF-8 bytes, not necessarily NUL-terminated */
    size_t text_len;  /* KASSA_FPRN_STRING: their count */
} KassaFprnValue;

typedef struct KassaFprnInstance KassaFprnInstance;

/* The interface version the plugin implements: KASSA_FPRN_API_VERSION of its build. */
KASSA_FPRN_EXPORT uint32_t kassa_fprn_api_version(void);

/* A new driver instance working in the program folder (UTF-8 path). On failure: NULL, and a
 * NUL-terminated reason in error_buf (shortened to error_buf_size, which may be 0). */
KASSA_FPRN_EXPORT KassaFprnInstance *kassa_fprn_create(const char *program_folder, char *error_buf,
                                                       size_t error_buf_size);

/* Ends the instance; NULL is ignored. */
KASSA_FPRN_EXPORT void kassa_fprn_destroy(KassaFprnInstance *instance);

/* Writes property `member` (NUL-terminated name). A text is read during the call only. */
KASSA_FPRN_EXPORT int kassa_fprn_set(KassaFprnInstance *instance, const char *member,
                                     const KassaFprnValue *value);

/* Reads property `member` into *value. A text is copied into text_buf (text_buf_size bytes,
 * NUL-terminated when there is room), value->text points at text_buf and value->text_len
 * receives the full length; when text_len + 1 > text_buf_size the result is
 * KASSA_FPRN_TEXT_TRUNCATED and the caller asks again with a buffer of text_len + 1 bytes. */
KASSA_FPRN_EXPORT int kassa_fprn_get(KassaFprnInstance *instance, const char *member,
                                     KassaFprnValue *value, char *text_buf, size_t text_buf_size);

/* Calls method `member`; the device's result lands in *result. */
KASSA_FPRN_EXPORT int kassa_fprn_call(KassaFprnInstance *instance, const char *member,
                                      int32_t *result);

/* The same functions as pointer types, for the loader. */
typedef uint32_t (*KassaFprnApiVersionFn)(void);
typedef KassaFprnInstance *(*KassaFprnCreateFn)(const char *, char *, size_t);
typedef void (*KassaFprnDestroyFn)(KassaFprnInstance *);
typedef int (*KassaFprnSetFn)(KassaFprnInstance *, const char *, const KassaFprnValue *);
typedef int (*KassaFprnGetFn)(KassaFprnInstance *, const char *, KassaFprnValue *, char *, size_t);
typedef int (*KassaFprnCallFn)(KassaFprnInstance *, const char *, int32_t *);

#ifdef __cplusplus
}
#endif

#endif /* KASSA_FISCAL_PLUGIN_API_H */
