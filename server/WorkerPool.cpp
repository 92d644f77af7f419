/*
 * Worker threads take jobs from one bounded queue in the order they were submitted, with the
 * queue, the busy count and the stop flag guarded by a single mutex. submit() wakes a worker,
 * run() gives up the lock while the job executes, and the worker that leaves the queue empty and
 * nobody busy wakes waitIdle().
 */
#include "server/WorkerPool.h"

#include <algorithm>

namespace server
{

WorkerPool::WorkerPool(int threads, std::size_t maxQueued) : m_maxQueued(maxQueued)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    finish();
}

bool WorkerPool::submit(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping || m_queue.size() >= m_maxQueued)
        return false;
    m_queue.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

bool WorkerPool::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [&] { return m_queue.empty() && m_busy == 0; });
}

void WorkerPool::finish()
{
    bool busy = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        busy = m_busy > 0;
        m_wake.notify_all();
    }
    for (auto &thread : m_threads) {
        if (!thread.joinable())
            continue;
        // A join would block until the job ends, so one running job makes this loop detach the
        // threads, idle ones included.
        if (busy)
            thread.detach();
        else
            thread.join();
    }
    m_threads.clear();
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        job();
        lock.lock();
        --m_busy;
        if (m_queue.empty() && m_busy == 0)
            m_idle.notify_all();
    }
}

} // namespace server
