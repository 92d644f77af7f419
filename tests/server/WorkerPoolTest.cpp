// The pool that runs the endpoints: its queue bound (what turns a flood into quick 503s) and how it ends when
// a job never comes back (a database that does not answer must not hold up the service's stop).
#include "server/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace server::test
{
namespace
{

using namespace std::chrono_literals;

// Jobs that hold their worker until released, and a record of the other jobs that ran.
class Jobs
{
public:
    ~Jobs() { release(); }

    // Occupies one worker; returns once the job has started.
    void block(WorkerPool &pool)
    {
        auto started = std::make_shared<std::promise<void>>();
        auto running = started->get_future();
        ASSERT_TRUE(pool.submit([released = m_released, started] {
            started->set_value();
            released.wait();
        }));
        running.wait();
    }
    void release()
    {
        std::call_once(m_releaseOnce, [this] { m_release.set_value(); });
    }
    bool submitMarker(WorkerPool &pool, int marker)
    {
        return pool.submit([this, marker] {
            std::lock_guard lock(m_mutex);
            m_ran.push_back(marker);
        });
    }
    std::vector<int> ran()
    {
        std::lock_guard lock(m_mutex);
        return m_ran;
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::once_flag m_releaseOnce;
    std::mutex m_mutex;
    std::vector<int> m_ran;
};

struct QueueCase {
    const char *name;
    int threads;
    std::size_t maxQueued;
};

void PrintTo(const QueueCase &queue, std::ostream *out)
{
    *out << queue.name;
}

class WorkerPoolQueueTest : public ::testing::TestWithParam<QueueCase>
{
};

TEST_P(WorkerPoolQueueTest, JobsBeyondTheQueueAreRefusedAndNeverRun)
{
    const auto &param = GetParam();
    Jobs jobs;
    WorkerPool pool(param.threads, param.maxQueued);
    for (int i = 0; i < param.threads; ++i)
        jobs.block(pool);

    std::vector<int> accepted;
    for (int marker = 0; marker < static_cast<int>(param.maxQueued); ++marker) {
        EXPECT_TRUE(jobs.submitMarker(pool, marker)) << marker;
        accepted.push_back(marker);
    }
    EXPECT_FALSE(jobs.submitMarker(pool, 100));
    EXPECT_FALSE(jobs.submitMarker(pool, 101));
    EXPECT_FALSE(pool.waitIdle(0ms));

    jobs.release();
    ASSERT_TRUE(pool.waitIdle(60s));
    auto ran = jobs.ran();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, accepted);
    // With the workers free again the queue takes jobs once more.
    EXPECT_TRUE(jobs.submitMarker(pool, 200));
}

INSTANTIATE_TEST_SUITE_P(Limits, WorkerPoolQueueTest,
                         ::testing::Values(QueueCase{"OneThreadTwoWaiting", 1, 2},
                                           QueueCase{"ThreeThreadsOneWaiting", 3, 1},
                                           QueueCase{"TwoThreadsFiveWaiting", 2, 5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WorkerPoolFinishTest, AJobThatNeverEndsDoesNotHoldUpFinishAndQueuedJobsAreDropped)
{
    Jobs jobs;
    WorkerPool pool(2, 8);
    jobs.block(pool);
    jobs.block(pool);
    ASSERT_TRUE(jobs.submitMarker(pool, 1));
    ASSERT_TRUE(jobs.submitMarker(pool, 2));

    auto finishing = std::async(std::launch::async, [&pool] { pool.finish(); });
    // Only a guard against a finish() that waits for the stuck jobs: they are released right after.
    const bool returned = finishing.wait_for(60s) == std::future_status::ready;
    EXPECT_FALSE(jobs.submitMarker(pool, 3));
    jobs.release();
    EXPECT_TRUE(returned) << "finish() waited for jobs still under way";
    finishing.wait();

    // Once the stuck jobs have come back, nothing else runs: the queued jobs were dropped.
    ASSERT_TRUE(pool.waitIdle(60s));
    EXPECT_TRUE(jobs.ran().empty());
}

} // namespace
} // namespace server::test
