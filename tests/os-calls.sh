#!/usr/bin/env bash
# Fails, naming each place, when a source file of the program calls the
# operating system itself instead of through foundation/FileCalls.h (the one
# file that may is foundation/FileCalls.cpp): the C library's file, folder,
# status, lock, inotify, signal, process and clock calls, the standard
# library's file streams, folder walks, clocks and sleeps.
# Usage: tests/os-calls.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# Every call by its global name (::open); the names no member or local
# variable of the program takes, unqualified as well.
common='open|read|write|close|stat|access|signal|pipe|dup|dup2|dup3|mkdir|rmdir|unlink|rename'
common+='|link|symlink|truncate|chmod|chown|time|sleep|kill|raise|remove|creat|lseek|fork|system'
distinct='openat|openat2|readv|writev|pread|pread64|pwrite|pwrite64|fstat|lstat|statx|fstatat'
distinct+='|newfstatat|faccessat|opendir|fdopendir|readdir|readdir_r|closedir|scandir|dirfd|flock'
distinct+='|fcntl|lockf|ioctl|isatty|sigaction|pipe2|inotify_[a-z_0-9]+|clock_gettime'
distinct+='|gettimeofday|nanosleep|usleep|mkdirat|unlinkat|renameat|renameat2|linkat|symlinkat'
distinct+='|readlink|readlinkat|utimensat|futimens|utimes|fchmod|ftruncate|fsync|fdatasync'
distinct+='|sync_file_range|getpid|getppid|geteuid|getuid|execv|execvp|execve|waitpid|fopen|fdopen'
distinct+='|freopen|popen|fclose|tmpfile|mkstemp|mkdtemp|realpath|getcwd|chdir'
global="(^|[^A-Za-z0-9_])::($common|$distinct)[[:space:]]*\\("
bare="(^|[^A-Za-z0-9_.>:~])($distinct)[[:space:]]*\\("
standard='std::(filesystem|ifstream|ofstream|fstream|this_thread::sleep_|chrono::(steady|system|high_resolution)_clock|(rename|fopen|system|tmpfile)[[:space:]]*\()'

# Each line without its comment and the text of its string literals.
found=$(find foundation store git scan convert cli app -name '*.cpp' -o -name '*.h' |
        grep -v '^foundation/FileCalls\.cpp$' | sort |
        xargs awk '{
            line = $0
            gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
            sub(/\/\/.*/, "", line)
            print FILENAME ":" FNR ": " line
          }' |
        grep -E "^[^:]+:[0-9]+: .*($global|$bare|$standard)" || true)
if [[ -n $found ]]; then
  echo "System calls made around foundation/FileCalls.h (make them through FileCalls()):"
  echo "$found"
  exit 1
fi
echo "Every system call goes through foundation/FileCalls.h."
