#include "lib/runtime/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/runtime/guarded_run.hpp"

namespace corvalind {

namespace {

constexpr int k_max_threads = 8;

class TaskPool {
public:
    void post(std::function<void()> task) {
        std::unique_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Idle workers that have not woken yet still count as taken.
        if (m_tasks.size() > std::size_t(m_idle) && m_threads < k_max_threads) {
            ++m_threads;
            try {
                std::thread([this] { work(); }).detach();
            } catch (const std::system_error&) {
                // The system refused a thread: the workers there are take the task; with none, the caller
                // runs it rather than leave it waiting forever.
                if (--m_threads == 0) {
                    task = std::move(m_tasks.back());
                    m_tasks.pop_back();
                    lock.unlock();
                    run_guarded(task);
                    return;
                }
            }
        }
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_tasks.empty(); });
            --m_idle;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            run_guarded(task);  // a task that throws must not end the program or its worker
            task = nullptr;  // release what the task held before waiting again
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    int m_threads = 0;
    int m_idle = 0;
};

// Never destroyed: its detached threads may still run while the process ends.
TaskPool& pool() {
    static TaskPool* instance = new TaskPool();
    return *instance;
}

}  // namespace

void run_on_pool(std::function<void()> task) { pool().post(std::move(task)); }

}  // namespace corvalind
