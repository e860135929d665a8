/*
 * Runs a context builder on a dedicated pthread with an 8 MiB stack and blocks the caller until it
 * ends. The Job on the caller's stack carries the builder, the assets and the result slot. The
 * caller reads it only after pthread_join, so no locking is needed.
 */
#include "lib/config_thread.hpp"

#include <pthread.h>

#include "base/os_error.hpp"
#include "base/panic.hpp"
#include "shell/tasks.hpp"

namespace palvex::core {

namespace {

struct Job {
    const ContextBuilder* build;
    shell::AssetTable assets;
    std::optional<shell::AppContext> context;
};

extern "C" void* run_job(void* argument) {
    auto* job = static_cast<Job*>(argument);
    pthread_setname_np(pthread_self(), "palvex-config");
    // A failure here is recorded like any worker's; the starting thread sees no context.
    shell::run_task_guarded([job] { job->context = (*job->build)(std::move(job->assets)); });
    return nullptr;
}

} // namespace

std::optional<shell::AppContext> build_on_config_thread(const ContextBuilder& build,
                                                        shell::AssetTable assets) {
    Job job{&build, std::move(assets), std::nullopt};

    // std::thread cannot choose its stack size.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, config_thread_stack_size);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) panic("unable to create thread with 8MiB stack: " + os_error_text(error));

    // The job lives in this frame, so the join must come before returning.
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

} // namespace palvex::core
