/*
 * Runs a build function on a thread with a fixed stack size and returns its result to the caller.
 * A Job on the caller's stack carries the function in and the context or failure text out. The
 * caller joins the thread before reading the Job or leaving the function.
 */
#include "desktop/app/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace lumenkiln::app {
namespace {

struct Job {
  std::function<shell::AppContext()> build;
  std::optional<shell::AppContext> context;
  std::string failure;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception escaping a thread's start function would terminate the process without the
  // message.
  try {
    job->context.emplace(job->build());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line, int code) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

shell::AppContext run_context_thread(std::function<shell::AppContext()> build) {
  Job job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, context_thread_stack_size);
  pthread_t thread;
  // pthread functions return the error number and do not set errno, so rc itself goes to strerror.
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc), 101);
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to build the application context: " + job.failure, 101);
  return std::move(*job.context);
}

}  // namespace lumenkiln::app
