/* The floor of a BUILD with builtin readers: each archive opened, stated,
 * its tail read (what a reader of a ZIP's central directory cannot do
 * without) and closed, on THREADS threads at once, each taking the next 64
 * paths. With "own", each thread opens and closes in a file table of its
 * own, as BUILD's read workers do; without, the threads share the
 * process's, and every open and close waits for its lock.
 * Usage: builtin_build_floor THREADS LIST-FILE [own] (one path a line);
 * prints the bytes read. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kTail = 22 + 65535 + 20, kChunk = 64 };

static char** paths;
static size_t count;
static atomic_size_t next_path;
static atomic_llong bytes;
static int own_table;

static void* work(void* unused) {
  (void)unused;
  if (own_table) unshare(CLONE_FILES);
  char* buffer = malloc(kTail);
  long long read_here = 0;
  for (size_t first = atomic_fetch_add(&next_path, kChunk); first < count;
       first = atomic_fetch_add(&next_path, kChunk)) {
    size_t last = first + kChunk < count ? first + kChunk : count;
    for (size_t i = first; i < last; ++i) {
      int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) == 0) {
        size_t want = st.st_size < kTail ? (size_t)st.st_size : kTail;
        ssize_t got = pread(fd, buffer, want, st.st_size - (off_t)want);
        if (got > 0) read_here += got;
      }
      close(fd);
    }
  }
  atomic_fetch_add(&bytes, read_here);
  free(buffer);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[3], "own") == 0)) {
    fprintf(stderr, "usage: %s THREADS LIST-FILE [own]\n", argv[0]);
    return 2;
  }
  own_table = argc == 4;
  int threads = atoi(argv[1]);
  if (threads < 1) threads = 1;
  FILE* list = fopen(argv[2], "r");
  if (list == NULL) return 1;
  size_t capacity = 1024;
  paths = malloc(capacity * sizeof *paths);
  char line[8192];
  while (fgets(line, sizeof line, list) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (count == capacity) paths = realloc(paths, (capacity *= 2) * sizeof *paths);
    paths[count++] = strdup(line);
  }
  fclose(list);
  pthread_t* workers = malloc((size_t)threads * sizeof *workers);
  for (int t = 0; t < threads; ++t) pthread_create(&workers[t], NULL, work, NULL);
  for (int t = 0; t < threads; ++t) pthread_join(workers[t], NULL);
  printf("%lld\n", (long long)bytes);
  return 0;
}
