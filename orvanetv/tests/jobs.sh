# Sourced: background jobs ended by pid. A job's pid stays its own only
# while the job runs: once it has ended, the pid may belong to another
# process (on a busy machine pids wrap within minutes), and a cleanup that
# signalled it could end another test's X server.

# True while pid $1 is a running background job of this shell.
job_running() {
  [[ " $(jobs -rp | tr '\n' ' ') " == *" $1 "* ]]
}

# kill_jobs <signal> <pid>...: signals those of the pids that are running
# background jobs of this shell.
kill_jobs() {
  local signal=$1 pid
  shift
  for pid in "$@"; do
    job_running "$pid" && kill "-$signal" "$pid" 2>/dev/null
  done
  return 0
}
