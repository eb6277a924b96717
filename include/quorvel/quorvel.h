/* Quorvel C API: the drug-information engine in-process, for any language that can call C.
 *
 * A creator makes initialised servers from Initialize documents and keeps them in a table under
 * their GUID texts ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case), so that other parts of
 * a program can obtain a server instead of opening the data file again. A server answers XML
 * requests with two XML documents (the result information and the result) and image requests
 * with the image's bytes.
 *
 * Texts: every text in and out is UTF-8 and NUL-terminated; a NULL input text is the empty
 * text. Output texts and byte buffers are allocated by the library and must be given back with
 * quorvel_free; an empty output text is returned as NULL.
 *
 * Ownership: quorvel_creator_free releases a creator and its table's shares of its servers.
 * Every server handle returned to the caller (by quorvel_create_server or quorvel_obtain_server)
 * is the caller's own reference and must be given back with quorvel_server_free; a server lives
 * until its table and every caller have let go of it, so a released server goes on answering the
 * calls of those that still hold it.
 *
 * Threads: every function may be called from any thread. A creator's table is guarded by a lock;
 * one server answers one call at a time (concurrent calls on it wait), and different servers
 * answer calls at the same time.
 *
 * Errors: functions return a quorvel_status. A failure that has a description also sets the
 * calling thread's error text (quorvel_error_text); request errors are not failures, they are
 * answered inside the result information document.
 */
#ifndef QUORVEL_QUORVEL_H
#define QUORVEL_QUORVEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QUORVEL_API __attribute__((visibility("default")))
#else
#define QUORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A 32-bit result code; negative values are failures. */
typedef int32_t quorvel_status;

/* Success. */
#define QUORVEL_S_OK ((quorvel_status)0)
/* General failure (0x80004005). */
#define QUORVEL_E_FAIL ((quorvel_status)(-0x7FFFBFFB))
/* A required pointer argument was NULL (0x80004003). */
#define QUORVEL_E_POINTER ((quorvel_status)(-0x7FFFBFFD))
/* Memory ran out (0x8007000E). */
#define QUORVEL_E_OUTOFMEMORY ((quorvel_status)(-0x7FF8FFF2))
/* An argument was out of its range, or named nothing known (0x80070057). */
#define QUORVEL_E_INVALIDARG ((quorvel_status)(-0x7FF8FFA9))

#define QUORVEL_SUCCEEDED(status) ((status) >= 0)
#define QUORVEL_FAILED(status) ((status) < 0)

typedef struct quorvel_creator quorvel_creator;
typedef struct quorvel_server quorvel_server;

/* Makes a creator with an empty server table. */
QUORVEL_API quorvel_status quorvel_creator_new(quorvel_creator** creator);

/* Releases a creator; servers still held by callers stay valid. NULL is ignored. */
QUORVEL_API void quorvel_creator_free(quorvel_creator* creator);

/* Makes a server from the Initialize document `request`. The Initialize response (InitializeData,
 * or the Exception document) is returned in `resultinfo` in both cases. On success `guid` is the
 * server's GUID text, `server` the caller's reference to it, and the server is in the creator's
 * table. On failure: QUORVEL_E_FAIL with the error text "Failed to Initialize Quorvel_Server";
 * `guid` and `server` are set to NULL and the table is unchanged.
 * `resultinfo` and `guid` may be NULL when not wanted; `server` is required. */
QUORVEL_API quorvel_status quorvel_create_server(quorvel_creator* creator, const char* request,
                                                 char** resultinfo, char** guid,
                                                 quorvel_server** server);

/* The server of the creator's table named exactly (case matters) by `guid` as a new caller
 * reference, or NULL when there is none. QUORVEL_S_OK in both cases. */
QUORVEL_API quorvel_status quorvel_obtain_server(quorvel_creator* creator, const char* guid,
                                                 quorvel_server** server);

/* Removes the server named by `guid` from the creator's table. QUORVEL_S_OK, also when no such
 * server is in the table. */
QUORVEL_API quorvel_status quorvel_release_server(quorvel_creator* creator, const char* guid);

/* Gives back the caller's reference to a server. NULL is ignored. */
QUORVEL_API void quorvel_server_free(quorvel_server* server);

/* Answers the XML request `request`: QUORVEL_S_OK with both documents (either output may be NULL
 * when not wanted). When the engine could not process the request at all: QUORVEL_E_FAIL with the
 * error text "Failed to Process Request." and both outputs set to NULL. */
QUORVEL_API quorvel_status quorvel_request_xml(quorvel_server* server, const char* request,
                                               char** resultinfo, char** result);

/* Serves the image request `request`: QUORVEL_S_OK with the image's bytes in `bytes` and their
 * count in `size`; QUORVEL_E_FAIL when no image was delivered, with the reason in `resultinfo`
 * (bytes NULL, size 0). `resultinfo` may be NULL when not wanted; `bytes` and `size` are
 * required. */
QUORVEL_API quorvel_status quorvel_request_binary(quorvel_server* server, const char* request,
                                                  char** resultinfo, unsigned char** bytes,
                                                  size_t* size);

/* Sets the request limit `name` of a server to `value` (at least 1) for every later call of every
 * holder of the server. The names and defaults: "interaction-items" (300), "routes-per-item" (32),
 * "health-issues" (500), "health-issue-codes" (500), "allergies" (1000), "list-filters" (64),
 * "content-codes" (1000), "pattern-length" (256), "answer-bytes" (67108864). A request beyond a
 * limit is answered (QUORVEL_S_OK) with an Exception in the result information that names the
 * limit and its value. QUORVEL_E_INVALIDARG for an unknown name or a value of 0. */
QUORVEL_API quorvel_status quorvel_server_set_limit(quorvel_server* server, const char* name,
                                                    uint64_t value);

/* Gives every later call on a server at most `milliseconds` (0: no time limit, the default),
 * counted from when the call is made: a call waiting that long for the server's engine fails
 * with QUORVEL_E_FAIL and the error text "Server busy."; a call still running then is ended and
 * answered (QUORVEL_S_OK) with an Exception in the result information that says so. */
QUORVEL_API quorvel_status quorvel_server_set_timeout(quorvel_server* server,
                                                      uint32_t milliseconds);

/* Frees a text or a byte buffer returned by this library. NULL is ignored. */
QUORVEL_API void quorvel_free(void* memory);

/* The description of the calling thread's last failure that had one, or "" when the last call
 * on this thread set none. Valid until the thread's next call into this library. */
QUORVEL_API const char* quorvel_error_text(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_QUORVEL_H */
