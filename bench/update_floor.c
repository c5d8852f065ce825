/* The floor of an UPDATE that finds nothing new: each section's FILES.BBS
 * read once, and each archive it lists stated once by path. Usage:
 * update_floor SECTION-DIR...; prints how many archives were stated. */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
  long stated = 0;
  char line[4096], path[8192];
  for (int i = 1; i < argc; ++i) {
    snprintf(path, sizeof path, "%s/FILES.BBS", argv[i]);
    FILE* list = fopen(path, "r");
    if (list == NULL) continue;
    while (fgets(line, sizeof line, list) != NULL) {
      if (line[0] <= ' ' || line[0] == '-' || line[0] > '~') continue;
      size_t end = strcspn(line, " \t\r\n");
      line[end] = '\0';
      snprintf(path, sizeof path, "%s/%s", argv[i], line);
      struct stat st;
      if (stat(path, &st) == 0) ++stated;
    }
    fclose(list);
  }
  printf("%ld\n", stated);
  return 0;
}
