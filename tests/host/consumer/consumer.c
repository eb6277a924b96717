/* A program built against the installed Quorvel package, the way a client builds one: it opens
 * a data file and asks for the system tables. Usage: consumer STORE */
#include <quorvel/quorvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char init[4096];
  snprintf(init, sizeof init, "<Initialize><DataFile path=\"%s\"/></Initialize>", argv[1]);
  quorvel_creator* creator = NULL;
  quorvel_server* server = NULL;
  char* guid = NULL;
  char* result = NULL;
  int ok = quorvel_creator_new(&creator) == QUORVEL_S_OK &&
           quorvel_create_server(creator, init, NULL, &guid, &server) == QUORVEL_S_OK &&
           quorvel_request_xml(server, "<Request><SysAdmin><Tables/></SysAdmin></Request>", NULL,
                               &result) == QUORVEL_S_OK &&
           result != NULL && strstr(result, "<Tables count=") != NULL;
  if (ok) printf("consumer: %s answered\n", guid);
  quorvel_free(result);
  quorvel_free(guid);
  quorvel_server_free(server);
  quorvel_creator_free(creator);
  return ok ? 0 : 1;
}
