#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server
{

// Runs the endpoints off the event loop on a fixed set of threads. The queue is bounded: a job beyond it is
// refused at once, so a flood of requests costs a quick refusal instead of unbounded memory and waiting.
class WorkerPool
{
public:
    WorkerPool(int threads, std::size_t maxQueued);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False when the queue is full or the pool is finishing; the job is then not run.
    bool submit(std::function<void()> job);
    // True when every job ended within timeout.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Drops the jobs not yet started and ends the threads. Those still inside a job (a database that does not
    // answer) are left to end alone; the pool must then outlive them.
    void finish();

private:
    void run();

    std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    int m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
