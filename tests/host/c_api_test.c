/* The C API end to end, from C: creator, servers and their table, both request methods, failures
 * with their status codes and error texts, and ownership of everything returned.
 * Usage: quorvel_c_api_test STORE, where STORE is the example store (image "Dot"). */
#include <quorvel/quorvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
static int checks = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    ++checks;                                                                       \
    if (!(condition)) {                                                             \
      ++failures;                                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                               \
  } while (0)

static int contains(const char* text, const char* part) {
  return text != NULL && strstr(text, part) != NULL;
}

static char* initialize_document(const char* path) {
  const char* head = "<Initialize><DataFile path=\"";
  const char* tail = "\"/></Initialize>";
  char* text = malloc(strlen(head) + strlen(path) + strlen(tail) + 1);
  if (text == NULL) exit(2);
  strcpy(text, head);
  strcat(text, path);
  strcat(text, tail);
  return text;
}

static void lower_case(char* text) {
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s STORE\n", argv[0]);
    return 2;
  }
  char* init = initialize_document(argv[1]);
  quorvel_creator* creator = NULL;
  CHECK(quorvel_creator_new(&creator) == QUORVEL_S_OK && creator != NULL);

  /* A failed create: the Initialize response comes back, the error text is set, nothing else. */
  char* info = NULL;
  char* guid = (char*)"untouched";
  quorvel_server* server = (quorvel_server*)&checks;
  quorvel_status status = quorvel_create_server(creator, "<Request/>", &info, &guid, &server);
  CHECK(status == QUORVEL_E_FAIL);
  CHECK(QUORVEL_FAILED(status));
  CHECK((uint32_t)status == 0x80004005u);
  CHECK(strcmp(quorvel_error_text(), "Failed to Initialize Quorvel_Server") == 0);
  CHECK(contains(info, "errorMessage=\"Invalid initialization request.\""));
  CHECK(guid == NULL && server == NULL);
  quorvel_free(info);

  /* A good one. */
  status = quorvel_create_server(creator, init, &info, &guid, &server);
  CHECK(status == QUORVEL_S_OK);
  CHECK(strcmp(quorvel_error_text(), "") == 0);
  CHECK(server != NULL && guid != NULL && strlen(guid) == 38 && guid[0] == '{');
  CHECK(contains(info, "<InitializeData guid=\""));
  quorvel_free(info);

  /* Obtain with the exact and the lower-cased GUID. */
  quorvel_server* obtained = NULL;
  CHECK(quorvel_obtain_server(creator, guid, &obtained) == QUORVEL_S_OK && obtained != NULL);
  char* lower = malloc(strlen(guid) + 1);
  if (lower == NULL) return 2;
  strcpy(lower, guid);
  lower_case(lower);
  quorvel_server* none = (quorvel_server*)&checks;
  CHECK(quorvel_obtain_server(creator, lower, &none) == QUORVEL_S_OK && none == NULL);
  free(lower);

  /* XML requests: an answer, and a request error that is still an answer. */
  char* result = NULL;
  CHECK(quorvel_request_xml(obtained, "<Request><SysAdmin><Tables/></SysAdmin></Request>", &info,
                            &result) == QUORVEL_S_OK);
  CHECK(contains(info, "<Xml requestName=\"SysAdmin\"/>"));
  CHECK(contains(result, "<Result buildID=\"example-0001\"><Tables count="));
  quorvel_free(info);
  quorvel_free(result);
  CHECK(quorvel_request_xml(server, "<Request><Detail><Product/></Detail></Request>", &info,
                            &result) == QUORVEL_S_OK);
  CHECK(contains(info, "<Exception requestName=\"Detail\">"));
  CHECK(result == NULL);
  quorvel_free(info);
  CHECK(quorvel_request_xml(server, NULL, NULL, NULL) == QUORVEL_S_OK);

  /* Images: found by name in any case, or E_FAIL with the reason and no error text. */
  unsigned char* bytes = NULL;
  size_t size = 99;
  CHECK(quorvel_request_binary(
            server, "<Request><Content><Image><ByName>DOT</ByName></Image></Content></Request>",
            &info, &bytes, &size) == QUORVEL_S_OK);
  CHECK(bytes != NULL && size == 70 && memcmp(bytes, "\x89PNG", 4) == 0);
  CHECK(contains(info, "<ImageData name=\"Dot\" mimeType=\"image/png\""));
  quorvel_free(info);
  quorvel_free(bytes);
  status = quorvel_request_binary(
      server, "<Request><Content><Image><ByName>nothing</ByName></Image></Content></Request>",
      &info, &bytes, &size);
  CHECK(status == QUORVEL_E_FAIL);
  CHECK(strcmp(quorvel_error_text(), "") == 0);
  CHECK(contains(info, "errorMessage=\"Image not present in datafile\""));
  CHECK(bytes == NULL && size == 0);
  quorvel_free(info);

  /* Request limits and the time limit: set by name on the server, for every holder; a request
   * beyond one is answered with an Exception that names it. */
  CHECK(quorvel_server_set_limit(server, "answer-bytes", 20) == QUORVEL_S_OK);
  CHECK(quorvel_request_xml(obtained, "<Request><SysAdmin><Tables/></SysAdmin></Request>", &info,
                            &result) == QUORVEL_S_OK);
  CHECK(contains(info, "errorMessage=\"The request goes beyond the limit answer-bytes of 20."));
  CHECK(result == NULL);
  quorvel_free(info);
  CHECK(quorvel_server_set_limit(server, "answer-bytes", 67108864) == QUORVEL_S_OK);
  CHECK(quorvel_server_set_limit(server, "no-such-limit", 5) == QUORVEL_E_INVALIDARG);
  CHECK(quorvel_server_set_limit(server, "answer-bytes", 0) == QUORVEL_E_INVALIDARG);
  CHECK(quorvel_server_set_limit(NULL, "answer-bytes", 5) == QUORVEL_E_POINTER);
  CHECK(quorvel_server_set_limit(server, NULL, 5) == QUORVEL_E_POINTER);
  CHECK(quorvel_server_set_timeout(server, 60000) == QUORVEL_S_OK);
  CHECK(quorvel_request_xml(server, "<Request><SysAdmin><Tables/></SysAdmin></Request>", &info,
                            &result) == QUORVEL_S_OK);
  CHECK(contains(result, "<Result buildID=\"example-0001\"><Tables count="));
  quorvel_free(info);
  quorvel_free(result);
  CHECK(quorvel_server_set_timeout(server, 0) == QUORVEL_S_OK);
  CHECK(quorvel_server_set_timeout(NULL, 0) == QUORVEL_E_POINTER);

  /* Release: gone from the table, but every holder goes on calling it. */
  CHECK(quorvel_release_server(creator, guid) == QUORVEL_S_OK);
  CHECK(quorvel_release_server(creator, guid) == QUORVEL_S_OK);
  none = (quorvel_server*)&checks;
  CHECK(quorvel_obtain_server(creator, guid, &none) == QUORVEL_S_OK && none == NULL);
  quorvel_creator_free(creator);
  quorvel_server_free(server);
  CHECK(quorvel_request_xml(obtained, "<Request><SysAdmin/></Request>", NULL, &result) ==
        QUORVEL_S_OK);
  CHECK(contains(result, "<Result buildID=\"example-0001\"/>"));
  quorvel_free(result);
  quorvel_server_free(obtained);

  /* Missing handles and required outputs are refused, not dereferenced. */
  CHECK(quorvel_creator_new(NULL) == QUORVEL_E_POINTER);
  CHECK(quorvel_create_server(NULL, init, NULL, NULL, &server) == QUORVEL_E_POINTER);
  CHECK(quorvel_obtain_server(NULL, guid, &server) == QUORVEL_E_POINTER);
  CHECK(quorvel_release_server(NULL, guid) == QUORVEL_E_POINTER);
  CHECK(quorvel_request_xml(NULL, "", NULL, NULL) == QUORVEL_E_POINTER);
  CHECK(quorvel_request_binary(NULL, "", NULL, &bytes, &size) == QUORVEL_E_POINTER);
  quorvel_creator_free(NULL);
  quorvel_server_free(NULL);
  quorvel_free(NULL);

  quorvel_free(guid);
  free(init);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
